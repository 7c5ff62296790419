// What the fuzz targets share: a scratch directory that lives as long as the
// fuzzing process, whole-file writes into it, the debug output silenced, and
// a way through the engine's fatal exit.
#pragma once

#include <stddef.h>

#include <initializer_list>
#include <string>

// A fresh directory in /dev/shm (else /tmp), removed with everything in it
// at exit.
const std::string& fuzzDirectory();
// Writes the bytes as the whole of the host file; aborts when it can't.
void writeFuzzFile(const std::string& path, const void* data, size_t size);
// Makes the scratch directory the disc root, so that the engine reads the
// files written below it; answers the directory.
const std::string& useFuzzDirectoryAsDisc();
// Makes a folder of that disc (a path below the root whose parent exists,
// "/"-separated) and answers its host path.
std::string makeFuzzDiscFolder(const char* folder);
// Plain materials "materials/<name>.mtb" on the fuzz disc (folders made):
// the five stock materials the material cache starts with, then the extras.
void writeFuzzStockMaterials(std::initializer_list<const char*> extras);

// ---- Skinned models -------------------------------------------------------------------

class CDeformableModel;
class CDeformableModelInstance;
class CSkeleton;
struct SSetFileSource;
struct SSkeletonSource;

// Writes the bones as a skeleton file and reads it into the skeleton under
// the file name, as the skeleton cache does; aborts when the writer refuses
// them.
void loadFuzzSkeleton(CSkeleton& skeleton, const SSkeletonSource& bones, const char* fileName);
// Writes the set as a set file and loads it into the level object under the
// name, as a level's set is loaded; aborts when either refuses it.
void loadFuzzSet(const SSetFileSource& set, const char* name);
// One room 200 ft across around the origin, loaded as the level's set
// "Fuzz", and the physics world started on it: where the targets that run
// physics place what they read.
void loadFuzzPhysicsRoom();
// Names the model and binds the skeleton to it, as the model cache does a
// model read from its file.
void bindFuzzModel(CDeformableModel& model, const char* name, CSkeleton& skeleton);
// A new instance of the model, under the model's name.
CDeformableModelInstance* newFuzzModelInstance(CDeformableModel& model);

// A hanging strip of eight bones ("anchor", "b1" to "b6", "tip"), each a
// foot below its parent, bound to a model "strip.dfm" with an instance:
// what the bone simulations' targets set up over. Made on the first call.
struct SFuzzBoneStrip {
    CSkeleton* skeleton;
    CDeformableModel* model;
    CDeformableModelInstance* instance;
};
const SFuzzBoneStrip& fuzzBoneStrip();

// Aborts (a finding) unless ok, printing "<target> fuzz: <rule>".
void checkFuzzRule(bool ok, const char* target, const char* rule);

// In every target a fatal exit outside runCatchingFatalExit is a finding:
// it prints the report, removes the scratch directory and aborts, so that
// libFuzzer keeps the input (the engine's own exit would leave none).
//
// What every target does from LLVMFuzzerInitialize, after its own one-time
// set-up (whose long-lived blocks would otherwise fill the holes): turns off
// the engine's debug lines and the console's reports, which would drown the
// fuzzer's output and take much of its time (with RUVU_FUZZ_DEBUG set in
// the environment they stay on, to reproduce a finding), and leaves a hole
// in each engine heap for the allocations of an input. Under AddressSanitizer a heap poisons the whole
// rest of a free block it splits or merges; best fit serves an input's
// blocks from the hole, whose rest is small, rather than from the heap's
// tail of tens of megabytes.
void setUpFuzzTarget();

// Runs fn(context). A fatal exit inside it comes back here instead of ending
// the process: the answer is then true and *message holds the fatal message
// (all its lines, without the report's "Msg: " prefix). The frames between
// are left without their destructors running, so fn keeps what it allocates
// where the caller can release it afterwards.
bool runCatchingFatalExit(void (*fn)(void*), void* context, std::string* message);

template <typename F>
bool catchFatalExit(F&& fn, std::string* message)
{
    return runCatchingFatalExit([](void* f) { (*(F*)f)(); }, (void*)&fn, message);
}

// Aborts (a finding) unless the message is one of the listed fatal messages,
// the ones by which loaders refuse bad bytes.
void expectFatalMessage(const std::string& message, std::initializer_list<const char*> allowed);

// ---- Loaders of files the game reads -----------------------------------------------

// Reads the file by its name through the file stream, as a loader does (a
// compressed file through the decoding stream), up to cap bytes; with
// seekBack it then seeks back to the middle (which restarts a decoding
// stream from the start) and reads on. The decoding stream's fatal exit on
// damaged data is caught; any other fatal exit is a finding. Nothing is
// read past the uncompressed size the lookup gives. The bytes read in the
// first pass; -1 when the file does not open, -2 when the decoding stream's
// fatal exit ended the reading.
int readFileThroughStream(const char* name, int cap, bool seekBack);

// Loads length bytes from offset of the file by its name with the
// asynchronous load manager, pumping it until the load calls back. Its fatal
// exits on damaged compressed data are caught; any other, and a load that
// never ends, is a finding. The manager is new after every load.
void loadFileAsynchronously(const char* name, int offset, int length);
