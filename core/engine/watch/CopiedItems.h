#pragma once

// What a watch in copy mode has copied, kept across restarts of the same job: an item still
// in its source, unchanged since, is not copied again. A small file in the journal folder per
// job, replaced whole on each save; one that is torn, of another job or another user's is
// ignored (the clash rule then meets the earlier copies, which is safe, only slower).

#include "core/engine/SieveJob.h"
#include "core/engine/journal/RunJournal.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace karvel::watch {

class CopiedItems final
{
public:
    // The state of job in folder (the journal folder), read now when there is a sound one.
    CopiedItems(const SieveJob& job, std::string folder);

    // The state file's name for job: the same for the same job in every run and build.
    static std::string FileName(const SieveJob& job);

    // name in source was copied as it stands now (inode, size and modification time; the
    // device is kept but not compared: a card mounted again may get another).
    bool Unchanged(std::size_t source, const std::string& name, const struct stat& st) const;
    void Remember(std::size_t source, const std::string& name, const struct stat& st);

    // Whether the file there (standing in a bin under the item's name) is the copy made of it
    // when it was remembered: a copy keeps the size and modification time it was made from,
    // and a copy edited since is another's file.
    bool IsEarlierCopy(std::size_t source, const std::string& name, const struct stat& there) const;

    // Keeps only source's items that are still there.
    // name left source: nothing of it is remembered.
    void Forget(std::size_t source, const std::string& name);
    void ForgetAllBut(std::size_t source, const std::set<std::string>& names);

    std::size_t Count() const { return m_items.size(); }

    // Writes the state, whole or not at all, when it changed since read or saved. 0 or errno.
    int Save();

private:
    using Key = std::pair<std::size_t, std::string>;

    void Load();
    std::string Text() const;

    std::string m_folder;
    std::string m_fileName;
    std::string m_jobText;
    std::map<Key, journal::Identity> m_items;
    bool m_dirty = false;
};

} // namespace karvel::watch
