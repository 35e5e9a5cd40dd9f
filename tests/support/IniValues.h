#pragma once

// One value of a settings file read or written on its own, as a hand edit between two runs
// would: how the tests look into a file and damage it. The program itself reads a file once
// and saves it in one atomic rewrite. Header only: its users link the settings store.

#include "core/settings/IniFile.h"

#include <string>

namespace karvel::test {

inline std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& defaultValue,
                                const std::string& path)
{
    return IniDocument::Load(path).Get(section, key).value_or(defaultValue);
}

inline void WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                          const std::string& path)
{
    IniWriteBatch batch(path);
    batch.Write(section, key, value);
    batch.Commit();
}

} // namespace karvel::test
