/*
 * Checks that an installer file is accepted only when the signature file beside it was made over
 * exactly its bytes by the expected key. One temporary file is rewritten step by step, and each
 * step depends on what the one before left on disk, so the order matters.
 */
#include "channel/installer_signature.h"

#include "tests/support/signing_key.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(InstallerSignatureTest, OnlyAnInstallerSignedByTheTrustedKeyVerifies) {
    QTemporaryDir dir;
    const fs::path installer = fs::path(dir.path().toStdString()) / "orvane_update.exe";
    const QByteArray body = "#!/bin/sh\necho installing\n";
    const test::SigningKey maker;
    const test::SigningKey stranger;
    ASSERT_FALSE(maker.publicPem.empty());
    // The second member stays empty throughout, so the results rest on the maker's public key
    // alone.
    const InstallerTrust trust{maker.publicPem, {}};

    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // check reads them.
    std::ofstream(installer, std::ios::binary) << body.toStdString();
    EXPECT_FALSE(installerSignatureVerifies(installer, trust)) << "no signature";

    maker.writeSigned(installer, body);
    EXPECT_EQ(detachedSignaturePath(installer).filename(), "orvane_update.exe.sig");
    EXPECT_TRUE(installerSignatureVerifies(installer, trust));
    EXPECT_FALSE(installerSignatureVerifies(installer, {stranger.publicPem, {}}));
    EXPECT_FALSE(installerSignatureVerifies(installer, {})) << "no trusted key";
    EXPECT_FALSE(installerSignatureVerifies(installer, {"not a key", {}}));

    // Appending leaves the old signature in place, but it no longer matches the longer body.
    std::ofstream(installer, std::ios::binary | std::ios::app) << "rm -rf ~\n";
    EXPECT_FALSE(installerSignatureVerifies(installer, trust)) << "changed body";

    // This signature is valid for the body, just made with a key other than the one in trust.
    stranger.writeSigned(installer, body);
    EXPECT_FALSE(installerSignatureVerifies(installer, trust)) << "signed by another key";

    // A signature file that is not a signature at all, and an empty installer.
    maker.writeSigned(installer, body);
    std::ofstream(detachedSignaturePath(installer), std::ios::binary) << std::string(4096, 's');
    EXPECT_FALSE(installerSignatureVerifies(installer, trust));
    // An empty body can be signed like any other, and the lower-level check, which takes the key
    // directly, accepts it.
    maker.writeSigned(installer, {});
    EXPECT_TRUE(detachedSignatureVerifies(installer, maker.publicPem));
}

}  // namespace
}  // namespace orvane
