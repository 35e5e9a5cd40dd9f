#pragma once

// The stored properties of a placed control: named values, each read with a default and
// written only when it differs from that default (text properties are always written).

#include <QString>
#include <QVariant>
#include <map>

namespace karvel {

class PropertyBag final
{
public:
    template <typename T> T Read(const QString& key, const T& fallback) const
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? fallback : it->second.template value<T>();
    }
    template <typename T> void Write(const QString& key, const T& value, const T& fallback)
    {
        if (value == fallback)
            m_values.erase(key);
        else
            m_values[key] = QVariant::fromValue(value);
    }
    template <typename T> void Set(const QString& key, const T& value) { m_values[key] = QVariant::fromValue(value); }
    bool Has(const QString& key) const { return m_values.count(key) != 0; }

private:
    std::map<QString, QVariant> m_values;
};

} // namespace karvel
