// Who may read a file WriteFileAtomically replaces: the old file's access
// ACL is carried over, and when it cannot be, only the owner keeps access.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include "core/SafeFile.h"
#include "tests/support/temp_dir.h"

using nk::kPlainFileMode;
using nk::SetAclSetterForTest;
using nk::SetUnnamedTemporaryForTest;
using nk::WriteFileAtomically;

namespace {

// A named user no test account has: reads granted to it show in the ACL only.
const char kOwnerReadsNamedUserReads[] = "user::rw-,user:54321:r--,group::---,mask::r--,other::---";

// The access ACL of `path` in long form with numeric ids; "" when unreadable.
std::string AclText(const std::string& path, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl)
        return std::string();
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    const std::string out = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return out;
}

bool SetAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = acl_from_text(text);
    const bool set = acl && acl_set_file(path.c_str(), type, acl) == 0;
    acl_free(acl);
    return set;
}

mode_t PermissionBits(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Skips a test where the temporary folder keeps no ACLs.
bool FolderKeepsAcls(const nktest::TempDir& dir)
{
    const std::string probe = dir.Write("probe", "").string();
    const bool kept = SetAcl(probe, kOwnerReadsNamedUserReads);
    std::remove(probe.c_str());
    return kept;
}

int FailSetAcl(int, acl_t)
{
    errno = ENOTSUP;
    return -1;
}

TEST(WriteFileAtomicallyAcl, AReplacedFileKeepsItsAccessAclWhateverTheFolderWouldGive)
{
    struct Case {
        const char* label;
        const char* before;         // the old file's access ACL
        const char* folderDefault;  // the folder's default ACL, "" for none
    } cases[] = {
        // A named user reads, the group nothing: not the exporter's group.
        {"named user", kOwnerReadsNamedUserReads, ""},
        {"named user, other folder default", kOwnerReadsNamedUserReads,
         "user::rw-,user:54322:rw-,group::rw-,mask::rw-,other::r--"},
        // A plain 0640 file in a folder whose default ACL names a user: the
        // user it names gains nothing.
        {"plain", "user::rw-,group::r--,other::---", "user::rw-,user:54322:rw-,group::r--,mask::rw-,other::---"},
    };
    for (const Case& c : cases) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (unnamed ? ", unnamed" : ", named"));
            nktest::TempDir dir;
            if (!FolderKeepsAcls(dir)) {
                GTEST_SKIP() << "the temporary folder keeps no ACLs";
            }
            const std::string path = dir.Write("export.cfg", "old").string();
            ASSERT_TRUE(SetAcl(path, c.before));
            const std::string before = AclText(path);
            if (*c.folderDefault) {
                ASSERT_TRUE(SetAcl(dir.str(), c.folderDefault, ACL_TYPE_DEFAULT));
            }

            SetUnnamedTemporaryForTest(unnamed);
            const int rc = WriteFileAtomically(path, "new", kPlainFileMode);
            SetUnnamedTemporaryForTest(true);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(AclText(path), before);
        }
    }
}

TEST(WriteFileAtomicallyAcl, AnAclThatCannotBeCarriedOverLeavesTheFileToItsOwner)
{
    struct Case {
        const char* label;
        const char* before;
        // The folder's default ACL, "" for none.
        const char* folderDefault;
        mode_t after;
    } cases[] = {
        {"named user", kOwnerReadsNamedUserReads, "", 0600},
        // Whatever a new file would be given there, others gain nothing.
        {"named user, folder grants others", kOwnerReadsNamedUserReads,
         "user::rw-,user:54322:rw-,group::rw-,mask::rw-,other::rw-", 0600},
        // Bits that say the ACL in full need no ACL support: they are kept.
        {"plain", "user::rw-,group::r--,other::r--", "", 0644},
    };
    for (const Case& c : cases) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (unnamed ? ", unnamed" : ", named"));
            nktest::TempDir dir;
            if (!FolderKeepsAcls(dir)) {
                GTEST_SKIP() << "the temporary folder keeps no ACLs";
            }
            if (*c.folderDefault) {
                ASSERT_TRUE(SetAcl(dir.str(), c.folderDefault, ACL_TYPE_DEFAULT));
            }
            const std::string path = dir.Write("export.cfg", "old").string();
            ASSERT_TRUE(SetAcl(path, c.before));

            SetUnnamedTemporaryForTest(unnamed);
            SetAclSetterForTest(FailSetAcl);
            const int rc = WriteFileAtomically(path, "new", kPlainFileMode);
            SetAclSetterForTest(nullptr);
            SetUnnamedTemporaryForTest(true);
            ASSERT_EQ(rc, 0) << "the bytes are kept";
            // With an ACL, the group bits are its mask: 0 grants no named
            // user or group anything.
            EXPECT_EQ(PermissionBits(path), c.after) << AclText(path);
        }
    }
}

}  // namespace
