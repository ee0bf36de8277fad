#pragma once

class QWidget;

// The one-line edits of a window. The texts they hold go into the order file and the mail as
// they stand, and nothing there limits their length.

// Lifts the toolkit's limit of 32,767 characters from every one-line edit of the window, so that
// a longer paste is taken whole instead of being cut without a word.
void allowLongTexts(QWidget *window);

// Keeps every one-line edit of the window on one line: a line break (CR LF, a lone CR, a lone
// LF) or a NUL that is pasted, dropped or set becomes one blank, as the order file writes it.
void keepTextsOnOneLine(QWidget *window);
