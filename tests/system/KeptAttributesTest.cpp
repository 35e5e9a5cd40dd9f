// What a copy or a move keeps besides the bytes: owners, set-id bits, extended attributes,
// ACLs and holes, as root and as an unprivileged user, on one file system and across two.

#include "core/engine/SieveRun.h"
#include "core/engine/Transfers.h"
#include "tests/support/RecordingRunView.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace karvel {
namespace {

using test::TempDir;
using test::WriteFile;

constexpr uid_t kNobody = 65534;
constexpr uid_t kStranger = 1234; // an owner that neither root nor nobody is

struct Way
{
    const char* label;
    bool move;
    bool across; // the destination on /dev/shm
    bool asNobody;
};

void PrintTo(const Way& way, std::ostream* out)
{
    *out << way.label;
}

std::string WayName(const ::testing::TestParamInfo<Way>& param)
{
    return param.param.label;
}

bool Transfer(const Way& way, const std::string& from, const std::string& to)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return ShellCopy(from, to, way.move ? kShellMove : kShellCopy);
    return (way.move ? ApiMoveFileEx(from, to) : ApiCopyFile(from, to)).empty();
}

bool TransferAs(const Way& way, const std::string& from, const std::string& to)
{
    if (!way.asNobody)
        return Transfer(way, from, to);
    return test::RunUnprivileged([&] { return Transfer(way, from, to) ? 0 : 1; }) == 0;
}

void Own(const std::string& path, uid_t owner, mode_t mode)
{
    // chown first: it would clear the set-id bits.
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct stat StatOf(const std::string& path)
{
    struct stat st
    {
    };
    ::lstat(path.c_str(), &st);
    return st;
}

class Owners : public ::testing::TestWithParam<Way>
{
};

// A setuid program of the running user and one of a stranger, a setgid folder of the stranger
// holding a setuid file of theirs and a re-created node: each comes out with owner, group and
// set-id bits kept, or, where the owner cannot be kept, as the runner's own file without them.
TEST_P(Owners, SetIdBitsOnlyWhereOwnerAndGroupAreKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other owners";
    const Way& way = GetParam();
    const uid_t user = way.asNobody ? kNobody : 1000;
    TempDir source;
    TempDir destination(way.across ? "/dev/shm" : "");
    ASSERT_EQ(::chmod(source.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(destination.Path().c_str(), 0777), 0);
    WriteFile(source / "own-setuid", "#!/bin/sh\n");
    Own(source / "own-setuid", user, 04755);
    WriteFile(source / "stranger-setid", "#!/bin/sh\n");
    Own(source / "stranger-setid", kStranger, 06755);
    test::MakeDirectory(source / "SetGid");
    WriteFile(source / "SetGid/inner-setuid", "#!/bin/sh\n");
    Own(source / "SetGid/inner-setuid", kStranger, 04755);
    ASSERT_EQ(::mkfifo((source / "SetGid/pipe").c_str(), 0644), 0);
    Own(source / "SetGid/pipe", kStranger, 02646);
    Own(source / "SetGid", kStranger, 02777);
    const std::vector<std::string> paths = {"own-setuid", "stranger-setid", "SetGid", "SetGid/inner-setuid",
                                            "SetGid/pipe"};
    std::map<std::string, struct stat> before;
    for (const auto& path : paths)
        before[path] = StatOf(source / path);

    for (const std::string item : {"own-setuid", "stranger-setid", "SetGid"})
        EXPECT_TRUE(TransferAs(way, source / item, destination / item)) << item;

    for (const auto& path : paths) {
        const struct stat& was = before[path];
        const struct stat now = StatOf(destination / path);
        // Root keeps every owner; a rename keeps everything; others keep only their own files.
        const bool kept =
            !way.asNobody || (way.move && !way.across) || (was.st_uid == kNobody && was.st_gid == kNobody);
        if (kept) {
            EXPECT_EQ(now.st_uid, was.st_uid) << path;
            EXPECT_EQ(now.st_gid, was.st_gid) << path;
            EXPECT_EQ(now.st_mode, was.st_mode) << path;
        } else {
            EXPECT_EQ(now.st_uid, kNobody) << path;
            EXPECT_EQ(now.st_mode, was.st_mode & ~mode_t{S_ISUID | S_ISGID}) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, Owners,
    ::testing::Values(Way{"CopyAsRoot", false, false, false}, Way{"CopyAcrossAsRoot", false, true, false},
                      Way{"MoveAsRoot", true, false, false}, Way{"MoveAcrossAsRoot", true, true, false},
                      Way{"CopyAsNobody", false, false, true}, Way{"CopyAcrossAsNobody", false, true, true},
                      Way{"MoveAsNobody", true, false, true}, Way{"MoveAcrossAsNobody", true, true, true}),
    WayName);

// POSIX ACLs as the kernel stores them: a version, then (tag, permissions, id) entries in order.
std::string Acl(std::uint32_t namedUser)
{
    struct Entry
    {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t none = ~std::uint32_t{0};
    const Entry entries[] = {{0x01, 7, none}, {0x02, 6, namedUser}, {0x04, 5, none}, {0x10, 7, none}, {0x20, 5, none}};
    std::string value(4, '\0');
    value[0] = 2;
    for (const Entry& entry : entries)
        value.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    return value;
}

// A file capability (version 2, effective): cap_net_bind_service.
std::string Capability()
{
    const std::uint32_t words[] = {0x02000001, 1u << 10, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

void SetAttribute(const std::string& path, const std::string& name, const std::string& value)
{
    ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << path << " " << name;
}

std::map<std::string, std::string> AttributesOf(const std::string& path)
{
    std::map<std::string, std::string> all;
    char names[4096];
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[1024];
        const ssize_t length = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        if (length >= 0)
            all[names + at] = std::string(value, static_cast<std::size_t>(length));
    }
    return all;
}

class Attributes : public ::testing::TestWithParam<Way>
{
};

// A downloaded file's origin tag, a file and a folder with ACLs, a folder's tag and a file
// capability arrive as they were; as nobody, everything a user may set arrives. The bin passes
// an ACL on to what is made in it: nothing that had none takes one, down to a folder's files.
TEST_P(Attributes, UserTagsAclsAndCapabilitiesArrive)
{
    const Way& way = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for capabilities and to act as nobody";
    TempDir source;
    TempDir destination(way.across ? "/dev/shm" : "");
    ASSERT_EQ(::chmod(source.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(destination.Path().c_str(), 0777), 0);
    const uid_t user = way.asNobody ? kNobody : kStranger;
    WriteFile(source / "download.iso", "data");
    SetAttribute(source / "download.iso", "user.xdg.origin.url", "https://example.org/download.iso");
    SetAttribute(source / "download.iso", "system.posix_acl_access", Acl(kStranger));
    Own(source / "download.iso", user, 0664);
    test::MakeDirectory(source / "Shared");
    WriteFile(source / "Shared/plain.txt", "no acl of its own");
    Own(source / "Shared/plain.txt", user, 0644);
    SetAttribute(source / "Shared", "user.tag", "blue");
    SetAttribute(source / "Shared", "system.posix_acl_default", Acl(kStranger));
    Own(source / "Shared", user, 0775);
    test::MakeDirectory(source / "Plain");
    WriteFile(source / "Plain/inside.txt", "no acl here either");
    Own(source / "Plain/inside.txt", user, 0644);
    Own(source / "Plain", user, 0755);
    WriteFile(source / "server", "#!/bin/sh\n");
    Own(source / "server", user, 0755);
    if (!way.asNobody)
        SetAttribute(source / "server", "security.capability", Capability());
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const std::string path : {"download.iso", "Shared", "Shared/plain.txt", "Plain", "Plain/inside.txt", "server"})
        before[path] = AttributesOf(source / path);
    ASSERT_EQ(before["Shared/plain.txt"].count("system.posix_acl_access"), 0u);
    SetAttribute(destination.Path(), "system.posix_acl_default", Acl(kStranger));

    for (const std::string item : {"download.iso", "Shared", "Plain", "server"})
        EXPECT_TRUE(TransferAs(way, source / item, destination / item)) << item;

    for (const auto& [path, attributes] : before) {
        EXPECT_EQ(AttributesOf(destination / path), attributes) << path;
        EXPECT_EQ(StatOf(destination / path).st_mode & 07777, path == "Shared"                      ? 0775u
                                                              : path == "download.iso"              ? 0664u
                                                              : path == "server" || path == "Plain" ? 0755u
                                                                                                    : 0644u)
            << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, Attributes,
                         ::testing::Values(Way{"CopyAsRoot", false, false, false},
                                           Way{"CopyAcrossAsRoot", false, true, false},
                                           Way{"MoveAcrossAsRoot", true, true, false},
                                           Way{"CopyAcrossAsNobody", false, true, true},
                                           Way{"MoveAcrossAsNobody", true, true, true}),
                         WayName);

// A copy carries the ACL its source has and no other, whatever its bin passes on: a bin its
// owner gave a default ACL, and one the run makes.
TEST(KeptAttributes, ACopyTakesNoAclFromItsBin)
{
    TempDir source;
    TempDir destination;
    WriteFile(source / "apple.txt", "a");
    WriteFile(source / "banana.txt", "b");
    WriteFile(source / "avocado.txt", "c");
    SetAttribute(source / "avocado.txt", "system.posix_acl_access", Acl(kStranger));
    const std::map<std::string, std::string> avocado = AttributesOf(source / "avocado.txt");
    test::MakeDirectory(destination / "A");
    SetAttribute(destination / "A", "system.posix_acl_default", Acl(kStranger));
    SieveJob job;
    job.Sources = {source.Path()};
    job.Destination = destination.Path();
    test::RecordingRunView view;
    RunState state;

    const RunOutcome outcome = RunSieve(view, state, job);

    ASSERT_FALSE(outcome.anyFailed) << ::testing::PrintToString(view.Messages());
    EXPECT_EQ(AttributesOf(destination / "A/apple.txt").count("system.posix_acl_access"), 0u);
    EXPECT_EQ(AttributesOf(destination / "B/banana.txt").count("system.posix_acl_access"), 0u);
    EXPECT_EQ(AttributesOf(destination / "A/avocado.txt"), avocado);
    EXPECT_EQ(StatOf(destination / "A/apple.txt").st_mode & 07777, StatOf(source / "apple.txt").st_mode & 07777);
}

// A file system that takes no extended attributes at all (ramfs answers EOPNOTSUPP, as vfat
// does) still takes the items: the attributes are left behind, the transfer succeeds.
TEST(KeptAttributes, TargetWithoutAttributesTakesTheItemsAll)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    TempDir source;
    TempDir mountPoint;
    ASSERT_EQ(::mount("karvel-test", mountPoint.Path().c_str(), "ramfs", 0, nullptr), 0);
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.Path()};
    WriteFile(source / "tagged.txt", "tagged");
    SetAttribute(source / "tagged.txt", "user.xdg.origin.url", "https://example.org/");
    SetAttribute(source / "tagged.txt", "system.posix_acl_access", Acl(kStranger));
    test::MakeDirectory(source / "Tagged");
    SetAttribute(source / "Tagged", "user.tag", "blue");
    WriteFile(source / "Tagged/inner.txt", "inner");
    SetAttribute(source / "Tagged/inner.txt", "user.tag", "red");
    WriteFile(source / "moved.txt", "moved");
    SetAttribute(source / "moved.txt", "user.tag", "green");

    EXPECT_EQ(ApiCopyFile(source / "tagged.txt", mountPoint / "tagged.txt"), "");
    EXPECT_TRUE(ShellCopy(source / "Tagged", mountPoint / "Tagged", kShellCopy));
    EXPECT_EQ(ApiMoveFileEx(source / "moved.txt", mountPoint / "moved.txt"), "");
    EXPECT_EQ(test::ReadFile(mountPoint / "tagged.txt"), "tagged");
    EXPECT_EQ(test::ReadFile(mountPoint / "Tagged/inner.txt"), "inner");
    EXPECT_EQ(test::ReadFile(mountPoint / "moved.txt"), "moved");
    EXPECT_FALSE(test::Exists(source / "moved.txt"));
}

// A file of 1 GiB that holds a few KiB of data (a disk image, a download being fetched) takes
// as little room at the target as at the source, wherever its data lies, and keeps its bytes.
TEST(KeptAttributes, HolesStayHoles)
{
    constexpr off_t kSize = off_t{1} << 30;
    const std::string data(4096, 'd');
    struct Layout
    {
        const char* name;
        std::vector<off_t> dataAt;
    };
    const std::vector<Layout> layouts = {
        {"start-and-middle", {0, kSize / 2}},          // ends in a hole
        {"middle-and-end", {kSize / 4, kSize - 4096}}, // ends in data
        {"one-run-inside", {kSize / 2 + 4096 * 3}},    // a hole on each side
    };
    TempDir source;
    TempDir same;
    TempDir back; // the disk again, for a move from /dev/shm
    TempDir across("/dev/shm");
    for (const Layout& layout : layouts) {
        const std::string path = source / layout.name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        for (const off_t at : layout.dataAt)
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
        ::close(fd);
    }
    const auto expectSparseCopy = [&](const std::string& target, const Layout& layout) {
        const struct stat st = StatOf(target);
        EXPECT_EQ(st.st_size, kSize) << target;
        EXPECT_LE(st.st_blocks * 512, 1 << 20) << target; // a small margin over the data
        const int fd = ::open(target.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << target;
        for (const off_t at : layout.dataAt) {
            std::string read(data.size(), '\0');
            EXPECT_EQ(::pread(fd, read.data(), read.size(), at), static_cast<ssize_t>(read.size()));
            EXPECT_EQ(read, data) << target << " at " << at;
        }
        // The holes read as zeros, up to the last byte.
        char last = 'x';
        EXPECT_EQ(::pread(fd, &last, 1, kSize - 1), 1);
        EXPECT_EQ(last, layout.dataAt.back() == kSize - 4096 ? 'd' : '\0') << target;
        std::string gap(4096, 'x');
        EXPECT_EQ(::pread(fd, gap.data(), gap.size(), kSize / 8), static_cast<ssize_t>(gap.size()));
        EXPECT_EQ(gap, std::string(4096, '\0')) << target;
        ::close(fd);
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        EXPECT_EQ(ApiCopyFile(source / layout.name, same / layout.name), "");
        expectSparseCopy(same / layout.name, layout);
        EXPECT_EQ(ApiCopyFile(source / layout.name, across / (std::string("copy-") + layout.name)), "");
        expectSparseCopy(across / (std::string("copy-") + layout.name), layout);
        EXPECT_EQ(ApiMoveFileEx(source / layout.name, across / layout.name), "");
        expectSparseCopy(across / layout.name, layout);
        EXPECT_EQ(ApiMoveFileEx(across / layout.name, back / layout.name), "");
        expectSparseCopy(back / layout.name, layout);
        EXPECT_FALSE(test::Exists(across / layout.name));
    }
}

} // namespace
} // namespace karvel
