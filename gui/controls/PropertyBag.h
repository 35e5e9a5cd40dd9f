#pragma once

// The stored properties of a placed control: named values, each read with a default.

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
    template <typename T> void Set(const QString& key, const T& value) { m_values[key] = QVariant::fromValue(value); }

private:
    std::map<QString, QVariant> m_values;
};

} // namespace karvel
