#pragma once
// A text box that shows plain text and marks the web addresses in it as
// links (automatic link detection), also while the operator types. A click
// on a link opens it with the desktop, but only for http, https and mailto
// addresses ("www." counts as http); anything else is not a link.

#include <QTextEdit>

class TRichEditUrl : public QTextEdit {
    Q_OBJECT
    Q_PROPERTY(bool URLDetect READ URLDetect WRITE setURLDetect)
public:
    explicit TRichEditUrl(QWidget *parent = nullptr);

    bool URLDetect() const { return urlDetect_; }
    void setURLDetect(bool on);

    // The link at a position of the text (character index), "" when none:
    // the address as it is to be opened.
    QString linkAt(int position) const;
    // The character under a point of the viewport (character index), -1
    // when the point lies beside the text: right of a line's end, below the
    // last line or in a margin.
    int characterAt(const QPoint &viewportPos) const;
    // The links of a text, each as (start, length).
    static QList<QPair<int, int>> FindLinks(const QString &text);
    // The address to open for a link's text; "" when it is not allowed.
    static QString OpenableUrl(const QString &linkText);

protected:
    bool viewportEvent(QEvent *event) override;

private:
    bool urlDetect_ = true;
    class LinkHighlighter *highlighter_ = nullptr;
};
