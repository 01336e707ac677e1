#pragma once
// The per-user server settings: name/value pairs from the login reply.
// Names are stored lower-cased and looked up without regard to case; order
// is kept (the settings cache is written in this order).

#include <QList>
#include <QPair>
#include <QString>

class ServerSettingsList {
public:
    void clear() { items_.clear(); }
    bool isEmpty() const { return items_.isEmpty(); }
    qsizetype size() const { return items_.size(); }

    // Appends a pair; a later pair with the same name wins on lookup.
    void add(const QString &name, const QString &value);
    // Parses "name=value" (the settings cache line form) and appends it.
    void addLine(const QString &line);
    bool contains(const QString &name) const;
    QString value(const QString &name, const QString &def = {}) const;
    const QList<QPair<QString, QString>> &items() const { return items_; }

private:
    QList<QPair<QString, QString>> items_;
};
