#pragma once
// Where this build keeps the files a test program opens: fixtures and sources of the tree,
// and programs the build made, each as an absolute path. A program defines the ones it uses
// (velmor_test_paths() in cmake/VelmorTesting.cmake) in a small generated source of its own,
// so that no other compile of it names the clone's folder.
namespace velmor::test::paths {

// The source folder, ending in "/".
const char* sourceRoot();

// Fixtures of the stand-in service.
const char* usersFixture();
const char* nodesFixture();
const char* messagesFixture();
const char* tunnelPropertyTable();
const char* configurationFixture();
// The gallery contrast check's list of findings left open.
const char* galleryContrastOpen();

// Programs and libraries the build made.
const char* serviceProgram();
const char* helperProgram();
const char* providerProgram();
const char* notAModuleLibrary();
const char* teardownProbeProgram();
const char* helperCallerProgram();
const char* galleryProgram();
const char* preferenceWriterProgram();
const char* profileSeedProgram();
const char* firstFrameProbeLibrary();
// The stand-in tray watcher (standins/tray-watcher).
const char* trayWatcherProgram();
// Preloaded, makes a process's steady clocks stand still.
const char* frozenClockLibrary();

// The vendor's package signing tool (packaging/sign-package).
const char* signPackageScript();

// A picture of the app's own, for a window drawing one.
const char* drawnImage();

} // namespace velmor::test::paths
