// The sample cache: the table of every sample the sound system knows, 256
// records (st_sample.h) named by HSample handles. Cues cache their samples
// here by name and packages register theirs from sample chunks; a sample's
// cache control says where its data lives: loaded with it (static), played
// through a stream's ring (stream, st_sample_stream.h), or loaded whole when
// a cue plays it and freed again under memory pressure (demand).
//
// Names are kept with the extension ".smp" (whatever extension a request
// gives), and with backslashes; lookups ignore case.
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "sound/st_sample.h"
#include "sound/st_sound_handles.h"

class CDisplayList;
class CInStream;
class COutStream;
class CStrList;
struct SFileInfo;

// A sample that could not be cached for want of a record (bytes 0) or of
// device memory (bytes = its data size).
struct SSampleCacheError {
    DynamicString name;
    s32 bytes;
};

class CSampleCache {
public:
    enum { kMaxSamples = 256 };

    CSampleCache();
    ~CSampleCache();

    void init();   // 256 empty records, no errors, the averages 0
    void kill();   // every buffer back to the device, the records gone

    // The record of a sample by name, loaded when new; -1 with the reason.
    // A sample cached before under another control keeps it (the mismatch is
    // reported in error, and the index still answered).
    int cache(const char* name, ESampleCacheControl control, String& error, CStrList& warnings);
    // The same from a package chunk's stream (positioned at the version).
    int cache(CInStream& in, const char* name, ESampleCacheControl control, String& error, CStrList& warnings);

    bool openStream(const HSample& sample);
    bool beginStreaming(const HSample& sample, bool loop);
    bool closeStream(const HSample& sample);
    // Starts loading a demand sample's whole data (the voice that plays it
    // starts once it is there). The read begins at once, not in the
    // loader's turn, so that the line it voices is heard with its text.
    bool beginDemandStreaming(const HSample& sample);
    // For a voice waiting for a demand sample: a load begun in an earlier
    // frame is collected now (the drive has had a frame for it), one begun
    // in this frame is left alone. True when the data is in.
    bool collectDemandLoad(const HSample& sample);

    // Once a frame: the streams' queued work; the frame count moves on.
    void process(float dt);
    // Frees the data of every referenced demand sample; each loads again
    // when next played.
    void removeLRU();
    // Empties every record nobody references (its buffer back to the device).
    void removeUnused();
    // bytes of the records, count of records in use; either may be null.
    void getMemoryUsage(int* bytes, int* count);
    // The samples' data by cache control (each sample with detailed), and
    // the errors.
    void memoryUsageReport(COutStream& out, bool detailed);
    // The debug page: times, sample memory, the samples by cache control,
    // then the streams' page.
    void renderDebug(CDisplayList* list);

    // The record, or null outside the table or before init.
    CSample* getSample(int index);
    int getErrorCount() const { return errors.n(); }
    const SSampleCacheError& getError(int i) const { return *errors[i]; }
    float getProcessTime() const { return processTime; }
    float getDemandLoadRate() const { return demandLoadRate; }
    float getReleaseRate() const { return releaseRate; }

private:
    int find(const char* smpName) const;
    int findFreeRecord() const;
    int load(const char* smpName, ESampleCacheControl control, String& error, CStrList& warnings);
    int load(CInStream& in, const char* smpName, ESampleCacheControl control, String& error, CStrList& warnings);
    // A static sample's data loaded from the file (a sample found by name,
    // whose failures are listed) or the stream (a package's); then the record
    // takes its place. Its index, or -1 with the reason.
    int store(CSample& s, int index, const SFileInfo* file, CInStream* in, String& error);
    void addError(const char* name, int bytes);
    // The samples and their data bytes of each cache control.
    void countByControl(int count[3], int bytes[3]) const;
    int getErrorBytes() const;
    static float average(float old, float value) { return 0.9f * old + 0.1f * value; }

    CSample* samples;
    u32 frames;                        // process calls, for the demand loads' frames
    u32 demandLoadFrame[kMaxSamples];  // the frame each record's demand load began in
    Array<SSampleCacheError*> errors;
    float processTime;
    float demandLoadRate;   // bytes a second
    float releaseRate;      // bytes a second
};

extern CSampleCache* gSampleCache;
