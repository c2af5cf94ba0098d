// The registry's own directory client against a real slapd: the attributes
// of nodes and libraries fetched at every load, and what it refuses.
#include "daemon/registry/tests/registrytest.h"
#include "tests/support/slapd.h"
#include "tests/support/requiretool.h"

namespace kivo::daemon {
namespace {

using test::Slapd;

class LdapRegistry : public RegistryTest {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(Slapd::available(), "slapd");
    RegistryTest::SetUp();
    platform::makeFolders(libs() + "/a");
    writeLibrary(libs() + "/top.kvo", "Top [T1]");
    writeLibrary(libs() + "/a/one.kvo", "One [O1]");
    writeLibrary(libs() + "/unknown.kvo", "Unknown [U1]");
    // Labels and paths carry DN syntax characters of their own.
    slapd = std::make_unique<Slapd>(
        "dn: kivoSystemLabel=Plant\\, main\\+1,res=systems,dc=kivo,dc=test\n"
        "objectClass: kivoSystem\nkivoSystemLabel: Plant, main+1\nkivoSystemAttribute: plant\n\n"
        "dn: kivoSystemLabel=A,res=systems,dc=kivo,dc=test\n"
        "objectClass: kivoSystem\nkivoSystemLabel: A\nkivoSystemAttribute: a1\nkivoSystemAttribute: a2\n\n" +
        libraryEntry(libs() + "/top.kvo", "t-1", "true") + libraryEntry(libs() + "/a/one.kvo", "o-1", "later"));
    ASSERT_TRUE(slapd->ok()) << slapd->error();
  }

  static std::string libraryEntry(const std::string& path, const std::string& attribute, const std::string& published) {
    return "dn: kivoLibraryPath=" + path + ",res=libraries,dc=kivo,dc=test\nobjectClass: kivoLibrary\nkivoLibraryPath: " +
           path + "\nkivoLibraryAttribute: " + attribute + "\npublishedInExtranet: " + published + "\n\n";
  }

  std::unique_ptr<ZipList> registry(const std::string& structure) {
    test::writeFile(dir.file("structure.txt"), structure);
    auto zl = makeRegistry(VERBOSE);
    zl->scanner()->setNonRecursiveDirs({});
    zl->setMultiLevelConfig(dir.file("structure.txt"));
    zl->setLdap(newLDAPserv("127.0.0.1", slapd->port(), Slapd::kUserBase, Slapd::kSuffix, 0));
    return zl;
  }

  std::string goodStructure() const {
    return "Name: Root\nLabel: \"Plant, main+1\"\nLevel: 0\nPath: " + libs() + "\nIndexFile: -\n\n" +
           "Name: A\nLabel: A\nLevel: 1\nPath: " + libs() + "/a\nIndexFile: -\n";
  }

  std::unique_ptr<Slapd> slapd;
};

using Values = std::vector<std::string>;

TEST_F(LdapRegistry, AttributesOfNodesAndLibrariesAtLoad) {
  auto zl = registry(goodStructure());
  EXPECT_TRUE(zl->flags() & ZipList::kLdapAttributes);
  ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
  EXPECT_NE(logged.find("Connection to LDAP server OK"), std::string::npos) << logged;
  auto view = zl->view();
  const MultiLevelLibrary* root = view->root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->ldapAttributes, Values{"plant"});
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0].ldapAttributes, (Values{"a1", "a2"}));
  // The help node has no system entry: kept, without attributes.
  EXPECT_EQ(root->children[1].name, "kivo_help.ahx");
  EXPECT_TRUE(root->children[1].ldapAttributes.empty());
  EXPECT_NE(logged.find("Failed to get LDAP attributes for '-', "), std::string::npos) << logged;

  Library top = view->findDatabase("top.kvo");
  Library one = view->findDatabase("one.kvo");
  ASSERT_TRUE(top && one) << logged;
  EXPECT_EQ(top->ldapAttributes, Values{"t-1"});
  EXPECT_EQ(top->published, 1);
  EXPECT_EQ(one->ldapAttributes, Values{"o-1"});
  EXPECT_EQ(one->published, 2);
  EXPECT_EQ(view->nodeOf(*one), &root->children[0]);

  // A library without a directory entry is not served, and listed corrupt
  // until its file changes.
  const std::string unknown = libs() + "/unknown.kvo";
  EXPECT_FALSE(view->findDatabase("unknown.kvo"));
  EXPECT_NE(logged.find("Failed to get LDAP attributes for '" + unknown + "', "), std::string::npos) << logged;
  FileStamp stamp;
  ASSERT_TRUE(fileStamp(unknown, stamp));
  EXPECT_TRUE(zl->isCorrupt(unknown, stamp));

  // The next load reads the node attributes again from the directory.
  ASSERT_TRUE(slapd->modify("dn: kivoSystemLabel=A,res=systems,dc=kivo,dc=test\nchangetype: modify\n"
                            "replace: kivoSystemAttribute\nkivoSystemAttribute: a3\n"))
      << slapd->error();
  ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
  EXPECT_EQ(zl->view()->root()->children[0].ldapAttributes, Values{"a3"});
}

TEST_F(LdapRegistry, RefusedLoads) {
  // A configured node whose label has no system entry refuses the structure.
  {
    auto zl = registry(goodStructure() + "\nName: B\nLabel: Nobody\nLevel: 1\nPath: " + libs() + "\nIndexFile: -\n");
    EXPECT_EQ(capture([&] { return zl->loadSystemStructure(); }), -1);
    EXPECT_NE(logged.find("Failed to get LDAP attributes for 'Nobody', "), std::string::npos) << logged;
    EXPECT_NE(logged.find("Error in system structure configuration"), std::string::npos) << logged;
  }
  // A directory that does not answer ends the load.
  auto zl = registry(goodStructure());
  slapd->stop();
  EXPECT_EQ(capture([&] { return zl->loadSystemStructure(); }), -1);
  EXPECT_NE(logged.find("Failed to connect to LDAP server Failed to bind to LDAP server"), std::string::npos)
      << logged;
  EXPECT_EQ(zl->count(), 0u);
}

}  // namespace
}  // namespace kivo::daemon
