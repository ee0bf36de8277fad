/*
 * Checks the two addresses under which a mailbox's public key is looked up, and the hash of the
 * local part that both contain. WebKeyUrls gives the address on the openpgpkey subdomain first and
 * the one on the domain itself second, or an empty list if the mailbox is no usable address.
 * WebKeyHash is also tested alone, so a wrong hash can be told from a wrongly built address.
 */
#include "core/webkey.h"

#include <QTest>

// The Web Key Directory addresses of the order mailbox, against the hashes GnuPG's own client
// prints (gpg-wks-client --print-wkd-hash).
class TestWebKey : public QObject {
    Q_OBJECT
private slots:
    void urls_data()
    {
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<QString>("advanced");
        QTest::addColumn<QString>("direct");
        QTest::newRow("order mailbox")
            << "zamowienia@valdor.test"
            << "https://openpgpkey.valdor.test/.well-known/openpgpkey/valdor.test/hu/z5p7f744k3bdt9uef3oo6mfi1en5anfr?l=zamowienia"
            << "https://valdor.test/.well-known/openpgpkey/hu/z5p7f744k3bdt9uef3oo6mfi1en5anfr?l=zamowienia";
        // The hash and the domain ignore case; "?l=" keeps the local part as written.
        QTest::newRow("capitals")
            << "Zamowienia@Valdor.TEST"
            << "https://openpgpkey.valdor.test/.well-known/openpgpkey/valdor.test/hu/z5p7f744k3bdt9uef3oo6mfi1en5anfr?l=Zamowienia"
            << "https://valdor.test/.well-known/openpgpkey/hu/z5p7f744k3bdt9uef3oo6mfi1en5anfr?l=Zamowienia";
        // The dot belongs to the local part and is hashed with it; only the at sign divides the
        // address.
        QTest::newRow("dot in the local part")
            << "Joe.Doe@Example.ORG"
            << "https://openpgpkey.example.org/.well-known/openpgpkey/example.org/hu/iy9q119eutrkn8s1mk4r39qejnbu3n5q?l=Joe.Doe"
            << "https://example.org/.well-known/openpgpkey/hu/iy9q119eutrkn8s1mk4r39qejnbu3n5q?l=Joe.Doe";
        // Only A-Z are mapped: a capital Polish letter is hashed as it stands, and escaped in "?l=".
        QTest::newRow("Polish capital")
            << QString::fromUtf8("ŻANETA@valdor.test")
            << "https://openpgpkey.valdor.test/.well-known/openpgpkey/valdor.test/hu/kg9efk45spu3uo1qoeoihyk9euhxe4gm?l=%C5%BBANETA"
            << "https://valdor.test/.well-known/openpgpkey/hu/kg9efk45spu3uo1qoeoihyk9euhxe4gm?l=%C5%BBANETA";
        // A "+" would read as a blank in a query: it goes escaped.
        QTest::newRow("plus")
            << "a+b@x.pl"
            << "https://openpgpkey.x.pl/.well-known/openpgpkey/x.pl/hu/i6wwpbayndmjsnjzbzdj15jgc77g8a4f?l=a%2Bb"
            << "https://x.pl/.well-known/openpgpkey/hu/i6wwpbayndmjsnjzbzdj15jgc77g8a4f?l=a%2Bb";
    }
    void urls()
    {
        QFETCH(QString, mailbox);
        QFETCH(QString, advanced);
        QFETCH(QString, direct);
        const QList<QUrl> urls = WebKeyUrls(mailbox);
        // Stops the row if the list has another length, so the two index accesses below stay
        // within it. Their order counts: the subdomain address comes first.
        QCOMPARE(urls.size(), 2);
        // FullyEncoded keeps the escapes visible. A friendlier form of the address could show
        // %C5%BB, the UTF-8 bytes of the capital letter, as the letter itself and hide a missing
        // escape.
        QCOMPARE(urls[0].toString(QUrl::FullyEncoded), advanced);
        QCOMPARE(urls[1].toString(QUrl::FullyEncoded), direct);
    }

    void hash_data()
    {
        QTest::addColumn<QString>("localPart");
        QTest::addColumn<QString>("hash");
        // The hash is 32 characters long whatever the input: 160 bits of SHA-1 at five bits a
        // character. Both rows are in small letters already, so the mapping of capitals is tested
        // only through the addresses above.
        QTest::newRow("ASCII") << "zamowienia" << "z5p7f744k3bdt9uef3oo6mfi1en5anfr";
        QTest::newRow("Polish small letter") << QString::fromUtf8("zamówienia") << "kt4cwbtz1h95zf8yftfekwanus7q15bs";
    }
    void hash()
    {
        QFETCH(QString, localPart);
        QFETCH(QString, hash);
        QCOMPARE(WebKeyHash(localPart), hash);
    }

    void notAnAddress_data()
    {
        QTest::addColumn<QString>("mailbox");
        QTest::newRow("no at sign") << "zamowienia";
        QTest::newRow("no local part") << "@valdor.test";
        QTest::newRow("no domain") << "zamowienia@";
        // The domain becomes both the host and, in the first address, a part of the path. A slash
        // in it would shift the path, so the mailbox is refused.
        QTest::newRow("a path for a domain") << "zamowienia@valdor.test/x";
    }
    void notAnAddress()
    {
        QFETCH(QString, mailbox);
        // A refusal is an empty list, not an exception, so a caller has to check for it before
        // taking an address.
        QVERIFY(WebKeyUrls(mailbox).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWebKey)
#include "tst_webkey.moc"
