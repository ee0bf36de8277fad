#include "kit/lineedits.h"

#include "core/oneline.h"
#include "core/ordertext.h"

#include <QLineEdit>
#include <QValidator>
#include <limits>

namespace {

// Every text is acceptable once its line breaks are blanks; the caret keeps its place among the
// characters before it.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        if (HoldsLineBreak(input)) {
            pos = int(SingleLineText(input.left(pos)).size());
            input = SingleLineText(input);
        }
        return Acceptable;
    }
};

} // namespace

void allowLongTexts(QWidget *window)
{
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        edit->setMaxLength(std::numeric_limits<int>::max());
}

void keepTextsOnOneLine(QWidget *window)
{
    auto *validator = new SingleLineValidator(window);
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        if (edit->validator() == nullptr)
            edit->setValidator(validator);
    }
}
