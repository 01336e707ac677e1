#pragma once
// Small control factories shared by the parameter dialogs.

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <limits>

namespace paramui {

template <typename T, typename... A>
T *named(QWidget *parent, const char *name, A &&...args)
{
    auto *w = new T(std::forward<A>(args)..., parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

inline QCheckBox *check(QWidget *parent, const char *name, const char *caption, bool ticked)
{
    auto *c = named<QCheckBox>(parent, name, QString::fromUtf8(caption));
    c->setChecked(ticked);
    return c;
}

// The hex fields of the parameter texts have no form for negative values,
// so the boxes start at 0; upwards they are open.
inline QSpinBox *spin(QWidget *parent, const char *name, int value, const char *hint = "0：不进行设置",
                      int min = 0, int max = std::numeric_limits<int>::max())
{
    auto *s = named<QSpinBox>(parent, name);
    s->setRange(min, max);
    s->setValue(value);
    if (hint)
        s->setToolTip(QString::fromUtf8(hint));
    return s;
}

inline QTimeEdit *timeBox(QWidget *parent, const char *name, const QTime &t)
{
    auto *e = named<QTimeEdit>(parent, name);
    e->setDisplayFormat(QStringLiteral("HH:mm"));
    e->setTime(t);
    return e;
}

inline QPushButton *button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = named<QPushButton>(parent, name, QString::fromUtf8(caption));
    b->setAutoDefault(false);
    return b;
}

} // namespace paramui
