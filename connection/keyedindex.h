#pragma once
// A lookup list: keys (compared exactly) with a value each, hashed for
// lookup. An ordered list also keeps its keys in the order they were
// entered (keys()); entering a key that is already present replaces its
// value and keeps its place.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <vector>

template <typename T, bool Ordered = true>
class KeyedIndex {
public:
    bool contains(const QString &key) const { return map_.contains(key); }
    // The value of the key, or `def` when the key is not present. The view
    // form looks up without copying the text.
    T value(const QString &key, T def = T()) const { return map_.value(key, def); }
    T value(QStringView key, T def = T()) const
    {
        return map_.value(QString::fromRawData(key.data(), key.size()), def);
    }
    qsizetype size() const { return map_.size(); }
    bool isEmpty() const { return map_.isEmpty(); }

    void insert(const QString &key, T v)
    {
        auto it = map_.find(key);
        if (it != map_.end()) {
            *it = v;
            return;
        }
        map_.insert(key, v);
        if constexpr (Ordered)
            order_.push_back(key);
    }
    void remove(const QString &key)
    {
        if (map_.remove(key)) {
            if constexpr (Ordered)
                order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
        }
    }
    // Removes many keys with one pass over the order.
    void removeKeys(const QSet<QString> &keys)
    {
        bool any = false;
        for (const QString &k : keys)
            any |= map_.remove(k);
        if constexpr (Ordered) {
            if (any)
                order_.erase(std::remove_if(order_.begin(), order_.end(),
                                            [&](const QString &k) { return keys.contains(k); }),
                             order_.end());
        }
    }
    void clear()
    {
        map_.clear();
        if constexpr (Ordered) {
            order_.clear();
            order_.shrink_to_fit();
        }
    }
    // Keys in the order they were entered.
    const std::vector<QString> &keys() const
    {
        static_assert(Ordered, "an unordered lookup list keeps no order");
        return order_;
    }
    // Calls f(key, value) for every entry (in no particular order).
    template <typename F>
    void forEach(F f) const
    {
        for (auto it = map_.cbegin(); it != map_.cend(); ++it)
            f(it.key(), it.value());
    }
    // Replaces every value with f(value) (used when rows are renumbered).
    template <typename F>
    void updateValues(F f)
    {
        for (auto it = map_.begin(); it != map_.end(); ++it)
            *it = f(*it);
    }

private:
    QHash<QString, T> map_;
    std::vector<QString> order_;
};
