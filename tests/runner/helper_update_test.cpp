// The privileged helper installs a handed-over update only when it has itself found the package
// genuine: signed with the vendor's key (one made here, as the packaged build ships only its
// public half), newer than the installed version, and read from a copy of its own. The packages
// are real ones built with dpkg-deb and signed with packaging/sign-package; dpkg and dpkg-query
// are recording stand-ins first on the helper's PATH, handed over through the helper's own
// protocol by an allowed peer.
#include "standins/helper/package_signature.h"
#include "tests/runner/helper_process_fixture.h"
#include "tests/support/test_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <variant>

namespace velmor {
namespace {

using standins::Json;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertions only leave this function, so after a failure the test is marked failed but its
// caller carries on.
void putFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode = QFileDevice::ReadOwner
                                                                                        | QFileDevice::WriteOwner)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    // The mode is set outright once the file exists, so the umask has no say in it. The key cases
    // and the maintainer scripts depend on the exact bits.
    ASSERT_TRUE(file.setPermissions(mode));
}

// Runs a program to its end; its standard error on failure.
std::string runToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() also returns false when the program never started, so a missing tool is
    // reported here too. The failure text begins with the command line and so is never empty,
    // which lets callers compare the result with "" for success.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return (program + ' ' + arguments.join(' ') + ": " + QString::fromUtf8(process.readAllStandardError()))
            .toStdString();
    return std::string();
}

class HelperUpdate : public test::HelperProcess {
protected:
    void SetUp() override
    {
        HelperProcess::SetUp();
        ASSERT_TRUE(QDir().mkpath(path("keys")));
        ASSERT_TRUE(QDir().mkpath(path("packages")));
        ASSERT_TRUE(QDir().mkpath(path("tools")));
        ASSERT_TRUE(QDir().mkpath(path("updates")));
        // Each name gets a P-256 pair: the private half in .key for signing, the public half in
        // .pem for the helper. The stranger's key makes well-formed signatures that the vendor's
        // public key must reject.
        for (const char* name : {"vendor", "stranger"}) {
            const QString key = path("keys/") + name;
            ASSERT_EQ(runToEnd("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                                      key + ".key"}),
                      "");
            ASSERT_EQ(runToEnd("openssl", {"pkey", "-in", key + ".key", "-pubout", "-out", key + ".pem"}), "");
        }
        // openssl creates the file under the current umask, and with 002 it would be
        // group-writable. The helper refuses such a key, as the shared.pem case shows, so the mode
        // is fixed here.
        ASSERT_TRUE(QFile::setPermissions(path("keys/vendor.pem"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // dpkg: notes each run; compares versions as the real one does; "installs" by keeping a
        // copy of the file it was given. dpkg-query: the installed version, when there is one.
        const QString realDpkg = QStandardPaths::findExecutable("dpkg");
        ASSERT_FALSE(realDpkg.isEmpty());
        // Each run adds one line of arguments to the log before anything else, so failed runs are
        // counted too. A version comparison is handed to the real dpkg by exec, which makes its
        // exit status the answer. The simulated failure appears when the file dpkg-fails exists,
        // and its message goes to standard output, not standard error.
        tool("dpkg", QStringLiteral("echo \"$*\" >>'%1'\n"
                                    "[ \"$1\" = --compare-versions ] && exec '%2' \"$@\"\n"
                                    "[ \"$1\" = --install ] || exit 2\n"
                                    "[ -f '%4' ] && { echo 'dpkg: dependency problems prevent configuration'; exit 1; }\n"
                                    "cp \"$2\" '%3'\n")
                         .arg(path("dpkg-runs"), realDpkg, path("installed.deb"), path("dpkg-fails")));
        // Any other query exits with 2, so the helper must ask in exactly this form. When swap-in
        // exists, it is copied over the caller's installer right after the version is printed,
        // before the helper can see this process end. cp rewrites the existing file in place, so
        // even a descriptor already open on it would show the new bytes. The closing exit 0 is
        // needed because the test before it fails when there is no swap-in.
        tool("dpkg-query", QStringLiteral("[ \"$*\" = '--show --showformat=${Version} velmor' ] || exit 2\n"
                                          "[ -f '%1' ] || { echo 'dpkg-query: no packages found matching velmor' >&2; exit 1; }\n"
                                          "cat '%1'\n"
                                          "[ -f '%2' ] && cp '%2' '%3'\n"
                                          "exit 0\n")
                               .arg(path("installed-version"), path("swap-in"), path("updates/velmor_mac.pkg")));
        // Only the environment given to the helper is changed. The tools this test runs itself,
        // such as dpkg-deb and openssl, still use the normal PATH.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("PATH", path("tools") + ':' + m_environment.value("PATH"));
    }

    void tool(const char* name, const QString& body)
    {
        putFile(path("tools/") + name, ("#!/bin/sh\n" + body).toUtf8(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A package built as a user builds one: a name, a version and, when given, a postinst.
    QString package(const QString& label, const QString& name, const QString& version, const QString& postinst = {})
    {
        // The label names both the build folder and the finished .deb, so each package in a test
        // needs its own label or it would overwrite an earlier one.
        const QString root = path("packages/") + label;
        EXPECT_TRUE(QDir().mkpath(root + "/DEBIAN"));
        EXPECT_TRUE(QDir().mkpath(root + "/usr/share/doc/" + name));
        putFile(root + "/DEBIAN/control",
                  QStringLiteral("Package: %1\nVersion: %2\nArchitecture: all\nMaintainer: Someone <someone@example.invalid>\n"
                                 "Description: a test package\n")
                      .arg(name, version)
                      .toUtf8(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        putFile(root + "/usr/share/doc/" + name + "/note", "a file\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // dpkg-deb refuses to build a package whose maintainer scripts are not executable, hence
        // mode 0755 here and 0644 for the plain files.
        if (!postinst.isEmpty())
            putFile(root + "/DEBIAN/postinst", ("#!/bin/sh\n" + postinst).toUtf8(),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        const QString built = root + ".deb";
        // --root-owner-group records root as the owner of the packed files without the test having
        // to run as root.
        EXPECT_EQ(runToEnd("dpkg-deb", {"--root-owner-group", "-Zgzip", "--build", root, built}), "");
        return built;
    }

    QString signedWith(const char* key, const QString& unsigned_)
    {
        // The signed package is a new file named after the key, for example
        // newer.deb.vendor.signed. The unsigned one stays as it was, so tests can compare against
        // it later.
        const QString signed_ = unsigned_ + '.' + key + ".signed";
        EXPECT_EQ(runToEnd("sh", {QString::fromUtf8(test::paths::signPackageScript()), path("keys/") + key + ".key", unsigned_,
                             signed_}),
                  "");
        return signed_;
    }

    void startUpdater(const QString& key)
    {
        QStringList options{"--install-package", "velmor"};
        // With an empty key the option is left out altogether instead of being passed an empty
        // path, so the helper uses its built-in one.
        if (!key.isEmpty())
            options << "--update-key" << key;
        startHelper(QCoreApplication::applicationFilePath(), options, m_environment);
    }

    // Hands `package` over as the client does, from its update folder; the helper's reply.
    Json handOver(test::FrameClient& client, const QString& package)
    {
        const QString installer = path("updates/velmor_mac.pkg");
        // QFile::copy() does not overwrite, so the installer of the previous hand-over, or the
        // package swapped in for it, has to go first.
        QFile::remove(installer);
        EXPECT_TRUE(QFile::copy(package, installer));
        const auto reply =
            client.call(++m_id, "inAppUpdateWithPath:processID:reply:", Json::array({installer.toStdString(), 1}));
        EXPECT_TRUE(reply.has_value());
        // A null reply means installed and an object carries the refusal in its description. The
        // string used when nothing came back is neither, so it fails both is_null() and
        // is_object() in the tests.
        return reply ? (*reply)["reply"].at(0) : Json("no reply");
    }

    QStringList dpkgRuns() const
    {
        // The log is not cleared between hand-overs, so the counts taken from it are totals for
        // the whole test so far.
        return QString::fromUtf8(bytesOf(path("dpkg-runs"))).split('\n', Qt::SkipEmptyParts);
    }

    QProcessEnvironment m_environment;
    std::int64_t m_id = 0;
};

TEST_F(HelperUpdate, InstallsOnlyASignedNewerPackageFromItsOwnCopy)
{
    putFile(path("installed-version"), "1.5.0\n");
    // Version 99.0.0 is far above the installed 1.5.0, so the version check cannot be what stops
    // this package; only the signature check can.
    const QString rogue = package("rogue", "velmor", "99.0.0", "echo the user's own code, as root\n");
    const QString newer = package("newer", "velmor", "2.0.0", "exit 0\n");
    const QString signedNewer = signedWith("vendor", newer);
    // Flipping one bit always changes the byte but keeps the length, so the archive still parses
    // and the refusal has to come from checking the signature.
    QByteArray altered = bytesOf(signedNewer);
    // A byte of the data member, after signing.
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x01);
    putFile(path("packages/altered.deb"), altered);
    const QString truncated = path("packages/truncated.deb");
    // The signature is appended to the package, so keeping only the unsigned length cuts it off
    // exactly. What remains is a valid package, which must be refused as unsigned, not as wrongly
    // signed.
    putFile(truncated, bytesOf(signedNewer).left(bytesOf(newer).size()));

    startUpdater(path("keys/vendor.pem"));
    auto client = greeted();
    ASSERT_TRUE(client);
    struct Case {
        const char* name;
        QString package;
        const char* refusal; // none: installed
    };
    // The refusal is a fragment the reply must contain, which shows that the intended check
    // stopped the package and not some other one. The older, same and othername packages carry a
    // good vendor signature, so they get past that check and fail on version or name. The last
    // case hands over a short text file.
    const Case cases[] = {
        {"a user's own package with a postinst", rogue, "not signed"},
        {"that package signed with another key", signedWith("stranger", rogue), "not the vendor's"},
        {"an older package of the vendor's", signedWith("vendor", package("older", "velmor", "1.0.0")), "not newer"},
        {"the installed version again", signedWith("vendor", package("same", "velmor", "1.5.0")), "not newer"},
        {"a signed package altered after signing", path("packages/altered.deb"), "not the vendor's"},
        {"a signed package without its signature", truncated, "not signed"},
        {"another package of the vendor's", signedWith("vendor", package("other", "othername", "3.0.0")), "othername"},
        {"no archive at all", path("installed-version"), "not a Debian package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = handOver(*client, c.package);
        ASSERT_TRUE(answer.is_object()) << answer.dump();
        EXPECT_NE(answer.value("description", "").find(c.refusal), std::string::npos) << answer.dump();
        // The log may hold version comparisons by now, so the check looks for --install and not
        // for an empty log.
        EXPECT_FALSE(dpkgRuns().join(' ').contains("--install")) << "dpkg never installs it";
        // The default of true makes an entry that lacks the field fail as well.
        EXPECT_EQ(state()["installers"].back().value("installed", true), false);
    }

    // The genuine, newer package; while the helper reads the installed version, the caller
    // puts its own package where the installer was: what dpkg installs is still the copy the
    // helper checked, cut to the bytes the signature covers.
    QFile::copy(rogue, path("swap-in"));
    // The swap is armed only now, so the refusals above were made on the files as handed over.
    const Json installed = handOver(*client, signedNewer);
    EXPECT_TRUE(installed.is_null()) << installed.dump();
    EXPECT_EQ(dpkgRuns().filter("--install").size(), 1) << dpkgRuns().join('\n').toStdString();
    EXPECT_EQ(bytesOf(path("installed.deb")), bytesOf(newer)) << "the package as built, without the signature";
    // Without this check the test would also pass if the swap had never happened.
    EXPECT_EQ(bytesOf(path("updates/velmor_mac.pkg")), bytesOf(rogue)) << "the caller did swap its file";
    const Json last = state()["installers"].back();
    EXPECT_EQ(last["installed"], true);
    // The recorded hash covers the whole file as handed over, signature included, although dpkg
    // was given the shorter copy without it.
    EXPECT_EQ(last["sha256"], QCryptographicHash::hash(bytesOf(signedNewer), QCryptographicHash::Sha256).toHex().toStdString());
    // A folder that does not exist would list as empty too; the stat() below shows that it is
    // there.
    EXPECT_TRUE(QDir(path("installers")).entryList(QDir::Files).isEmpty()) << "no copy is left behind";
    struct stat own{};
    ASSERT_EQ(::stat(QFile::encodeName(path("installers")).constData(), &own), 0);
    EXPECT_EQ(own.st_mode & 0777, 0700U) << "the helper's folder is its own";

    // Nothing of the name installed yet: any signed version is newer.
    QFile::remove(path("swap-in"));
    QFile::remove(path("installed-version"));
    // 0.1.0 is lower than the 1.0.0 refused above. It passes now because dpkg-query exits with 1,
    // which means nothing is installed to compare with.
    const Json first = handOver(*client, signedWith("vendor", package("first", "velmor", "0.1.0")));
    EXPECT_TRUE(first.is_null()) << first.dump();
    EXPECT_EQ(dpkgRuns().filter("--install").size(), 2);

    // dpkg's own refusal is the reply.
    putFile(path("dpkg-fails"), "");
    // This package is signed, correctly named and has no installed version to beat, so the failure
    // can only come from dpkg itself.
    const Json failed = handOver(*client, signedWith("vendor", package("broken", "velmor", "4.0.0")));
    ASSERT_TRUE(failed.is_object()) << failed.dump();
    EXPECT_NE(failed.value("description", "").find("dependency problems"), std::string::npos) << failed.dump();
    EXPECT_EQ(state()["installers"].back()["installed"], false);
}

// Without a key only root could have put in place, the helper installs nothing, and its
// reply says so (the update popup then offers the web page).
TEST_F(HelperUpdate, WithoutAKeyItCanTrustItInstallsNothing)
{
    putFile(path("installed-version"), "1.5.0\n");
    // The package is one the first test shows being installed, so in every case below the key
    // alone decides.
    const QString signedNewer = signedWith("vendor", package("newer", "velmor", "2.0.0"));
    // The same key bytes as vendor.pem, but with mode 0660: only the group's write permission
    // makes the difference.
    putFile(path("keys/shared.pem"), bytesOf(path("keys/vendor.pem")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    ASSERT_TRUE(QFile::link(path("keys/vendor.pem"), path("keys/link.pem")));
    // Written with the default owner-only mode, so it is the content that is refused and not the
    // permissions. The same goes for weak.pem.
    putFile(path("keys/private.pem"), bytesOf(path("keys/vendor.key")));
    putFile(path("keys/weak.pem"), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    ASSERT_TRUE(QDir().mkpath(path("open")));
    // QFile::copy() carries the permissions over, so the key file itself is still owner-only and
    // just the folder around it is open. Whoever can write to the folder could replace the file.
    ASSERT_TRUE(QFile::copy(path("keys/vendor.pem"), path("open/vendor.pem")));
    ASSERT_TRUE(QFile::setPermissions(path("open"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::WriteOther | QFileDevice::ReadOther
                                                        | QFileDevice::ExeOther));
    struct Case {
        const char* name;
        QString key;
    };
    // Without --update-key the helper reads the packaged key's fixed path, absent here.
    ASSERT_FALSE(QFile::exists(QString::fromLatin1(standins::kUpdateKeyPath)));
    const Case cases[] = {
        {"none configured", QString()},
        {"one others may write", path("keys/shared.pem")},
        {"a link to the key", path("keys/link.pem")},
        {"in a folder others may write", path("open/vendor.pem")},
        {"a private key", path("keys/private.pem")},
        {"no key at all", path("keys/weak.pem")},
        {"a folder", path("keys")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is a start option, so each case needs a helper of its own.
        startUpdater(c.key);
        auto client = greeted();
        ASSERT_TRUE(client);
        const Json answer = handOver(*client, signedNewer);
        ASSERT_TRUE(answer.is_object()) << answer.dump();
        EXPECT_NE(answer.value("description", "").find("No update can be installed here"), std::string::npos)
            << answer.dump();
        EXPECT_NE(answer.value("description", "").find("web page"), std::string::npos) << answer.dump();
        // Stricter than in the first test: without a usable key the helper must not even get as
        // far as comparing versions.
        EXPECT_TRUE(dpkgRuns().isEmpty()) << dpkgRuns().join('\n').toStdString();
        m_process->kill();
        // The old helper has to be gone before the next case starts another one.
        m_process->waitForFinished(test::kWaitMs);
    }
}

// The archive reader takes only a signature that is the last member of a well-formed archive.
TEST(PackageSignature, TheSignatureIsTheLastMemberOfAWellFormedArchive)
{
    // An ar member header is 60 bytes of left-aligned, space-padded text: name 16, time 12, owner
    // 6, group 6, mode 8, size 10 and a two-byte end mark. The negative widths do the left
    // alignment.
    const auto header = [](const char* name, int size) {
        return QStringLiteral("%1%2%3%4%5%6`\n")
            .arg(QString::fromLatin1(name), -16)
            .arg(QStringLiteral("0"), -12)
            .arg(QStringLiteral("0"), -6)
            .arg(QStringLiteral("0"), -6)
            .arg(QStringLiteral("100644"), -8)
            .arg(QString::number(size), -10)
            .toLatin1();
    };
    const QByteArray magic = "!<arch>\n";
    const QByteArray data = header("debian-binary", 4) + "2.0\n";
    // The size is 3 but four bytes follow: ar pads members to an even length, and the newline is
    // that padding. The reader must therefore return "sig" without it.
    const QByteArray signature = header("_velmor.sig", 3) + "sig\n";
    struct Case {
        const char* name;
        QByteArray archive;
        std::int64_t signedBytes; // -1: refused
    };
    // For the signed case the result is the offset where the signature's header starts: 8 bytes of
    // magic, a 60-byte header and 4 bytes of content give 72. Each other case breaks one thing.
    // The replaced size field keeps its ten columns, so only the number is wrong and not the
    // layout.
    const Case cases[] = {
        {"signed", magic + data + signature, magic.size() + data.size()},
        {"unsigned", magic + data, -1},
        {"empty", QByteArray(), -1},
        {"not an archive", "<!DOCTYPE html>\n" + data + signature, -1},
        {"the signature first", magic + signature + data, -1},
        {"bytes after the signature", magic + data + signature + "\n\n", -1},
        {"a header cut short", magic + data + signature.left(30), -1},
        {"a size past the end", magic + header("debian-binary", 4000) + "2.0\n" + signature, -1},
        {"a size that is no number", magic + header("debian-binary", 4).replace("4         ", "-4        ") + "2.0\n" + signature, -1},
        {"an empty signature", magic + data + header("_velmor.sig", 0), -1},
        {"a signature past its bound", magic + data + header("_velmor.sig", 5000) + QByteArray(5000, 's'), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(c.archive);
        // The reader works on the raw descriptor and would miss bytes still held in QFile's
        // buffer.
        file.flush();
        const auto found = standins::readPackageSignature(static_cast<int>(file.handle()), c.archive.size());
        if (c.signedBytes < 0) {
            EXPECT_TRUE(std::holds_alternative<QString>(found));
        } else {
            // This has to stop the test on failure, since std::get below would throw if the result
            // held a refusal text.
            ASSERT_TRUE(std::holds_alternative<standins::PackageSignature>(found)) << std::get<QString>(found).toStdString();
            EXPECT_EQ(std::get<standins::PackageSignature>(found).signedBytes, c.signedBytes);
            EXPECT_EQ(std::get<standins::PackageSignature>(found).signature, "sig");
        }
    }
}

} // namespace
} // namespace velmor
