#pragma once

#include <QString>
#include <array>

// Item indexes of the order form's lists, as the order holds them (-1: no item chosen).
enum BillItem : int { kBillVat = 0, kBillSimplified = 1 };
enum PackageItem : int { kPackage1 = 0, kPackage2 = 1, kPackage3 = 2, kPackageMaxi = 3, kPackageMini = 4 };
enum DomainItem : int {
    kDomainPl = 0,          // www.firma.pl
    kDomainComPl = 1,       // www.firma.com.pl
    kDomainCity = 2,        // www.firma.miasto.pl
    kDomainSubA = 3,        // www.firma.<HostingDomainA>
    kDomainSubB = 4,        // www.firma.<HostingDomainB>
    kDomainSubRegional = 5, // www.firma.<RegionalDomain>
    kDomainFolderA = 6,     // www.<HostingDomainA>/firma
    kDomainFolderB = 7,     // www.<HostingDomainB>/firma
};
inline constexpr int kDomainKinds = 8;

// Every value of the order as the order form holds it at one moment: texts as typed (untrimmed),
// item indexes of the combo boxes (-1: no item chosen), ticks. The price boxes are not part of it.
struct OrderValues {
    // "Dane ogólne"
    QString firstName;    // Edit1
    QString surname;      // Edit2
    QString street;       // Edit3
    QString city;         // Edit4, city and postal code
    QString phone;        // Edit5
    QString email;        // Edit6
    // "Firma"
    QString companyName;  // Edit37
    QString companyStreet; // Edit38
    QString companyCity;  // Edit39
    QString companyPhone; // Edit40
    int billKind = -1;    // ComboBox4: BillItem
    QString regon;        // Edit41
    QString nip;          // Edit42
    bool consent = false; // CheckBox2
    // "Specyfikacja zamówienia"
    int package = -1;     // ComboBox1: PackageItem
    int domainKind = -1;  // ComboBox2: DomainItem
    QString addressName;  // Edit17, the word in place of "firma"
    QString domainCity;   // Edit18, the word in place of "miasto"
    std::array<QString, 5> mailboxUser;     // Edit7, Edit9, Edit11, Edit13, Edit15
    std::array<QString, 5> mailboxPassword; // Edit8, Edit10, Edit12, Edit14, Edit16
    // "Inne"
    QString extraFtp;        // Edit34
    bool statistics = false; // CheckBox1
    QString extraMailboxes;  // Edit35
    QString extraWww;        // Edit36
    QString otherService;    // ComboBox3: the chosen item's text, empty when none is chosen

    friend bool operator==(const OrderValues &, const OrderValues &) = default;
};
