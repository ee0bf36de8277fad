#pragma once

#include <QString>
#include <array>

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
    int billKind = -1;    // ComboBox4: 0 VAT invoice, 1 simplified bill
    QString regon;        // Edit41
    QString nip;          // Edit42
    bool consent = false; // CheckBox2
    // "Specyfikacja zamówienia"
    int package = -1;     // ComboBox1: 0..4
    int domainKind = -1;  // ComboBox2: 0..7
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
};
