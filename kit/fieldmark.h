#pragma once

class QString;
class QWidget;

// A mark on a field whose text has a problem: a red frame (lighter on a dark palette), and the
// reason as the field's tooltip and accessible description, so that a screen reader tells it as
// well. Neither the text nor the field's place, font, size, colours or password echo change. An
// empty reason takes the mark away.
void setFieldMark(QWidget *field, const QString &reason);

bool hasFieldMark(const QWidget *field);
