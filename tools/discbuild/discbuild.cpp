// Builds the sample disc: a directory tree that stands for the game's disc,
// made from the sources in disc-src/.
//
//     discbuild SOURCE-DIR DISC-DIR
//
// The source tree:
//
//   text/<code>/    message tables and text databases of one language
//                   (see text_build.h), written into world/<code>/
//   loose/          copied into the disc root under the same relative names
//                   (data/tweak.txt becomes the disc's data\tweak.txt), but
//                   for the folders NAME.art, the pictures films are made of
//   pods/NAME.POD/  each directory becomes the archive NAME.POD in the disc
//                   root; every file under it is an entry named by its path
//                   relative to that directory, with backslashes. A file
//                   "pod.txt" at its top is not an entry: its lines
//                   "key = value" set the archive's "version" (3, 4 or 5,
//                   default 4), "priority" (default 0; lower is searched
//                   first), "compression" (the compression type of every
//                   entry, 0 to 10, default 0) and "next" (version 5: the
//                   archive mounted after it).
//
// Every source file passes through the converter of its extension (the
// table kConverters below); a file with no converter is copied as it is.
// A ".pkglist" file becomes a package (".pkg"): each line "TAG NAME FILE"
// makes one chunk of the four-character tag and the asset name from the
// file (relative to the list, converted as on the disc: a picture becomes
// its texture; a skeleton sidecar gives its skeleton to "_skl" and the
// animation file NAME to "_ani"; a skinned glTF its model to "_dfm" and its
// model's header to "sdfm"); lines starting with "//" and blank lines are
// skipped, so a list of only comments makes a package with just its end.
// A ".character" text under data/ becomes a character definition (".cib",
// character_build.h); ".jug" cloth texts are copied as they are, and a
// package list may carry them as "_jug" (or "_sbs") chunks of their text
// and a character as a "_cib" chunk of its definition.
// A ".mesh" file becomes a render packet (".rpk", packet_build.h), a ".dasm"
// assembly source a script program (".dromel", dromel_build.h), a ".png"
// picture a texture (".tex", with its ".texinfo" settings, texture_build.h),
// a ".mat" text a material (".mtb", material_build.h), a ".sounds" cue list
// the sound definition (".snb", sound_build.h), a ".wav" sound a sample
// (".smp", sample_build.h), a ".cinsrc" text a streaming cinematic
// (".cinemat", cinemat_build.h) and an ".effect" text an effect file
// (".zfb", effect_build.h). A ".phys" text becomes the physics object
// definitions ".phys2b" (physics_build.h); a soft-body ".sbs" text goes on as
// it is once the game's reader takes it. A ".skeleton" sidecar
// of a glTF rig becomes its skeleton (".skb") and the animation files of
// its animations (".ani" under animations/, skeleton_build.h); the rig
// itself, a glTF with a skin, puts nothing on the disc of its own. A ".font" source
// under data/ is baked into a bitmap font and its page pictures
// (font_build.h), and each of these then passes through the converters like
// any source: the pages become textures under art/. A glTF scene (".gltf"
// with its buffers embedded, or ".glb") becomes a model (".smb",
// model_build.h), or, in a level set's folder sets/, the set's walkable
// surface: its navigation data (".nav", navmesh_build.h). A ".sky" text
// becomes a sky record (".skr") and a ".water" text the set's water
// animation (".wdf"), sky_build.h; they belong in pods/WIISET.POD/sets/. A
// readable set ".set" there becomes the binary set ".bst" (set_build.h):
// its rooms drawn by glTF models with their lights, colliding with their
// models' collision nodes (ground types by "ground" lines), doorways,
// breakers of room parts ("<breaker>" blocks with their "<part>"s), the sky of
// the ".sky" beside it and the navigation of the ".gltf" beside it inside,
// each room's geometry in a streamed block; a sky or a walkable surface
// beside a set is therefore not written on its own. A room's
// "stream-texture" lines put a texture's texels (its art/ picture
// converted) in that block, and its "<probe>" blocks are lighting probes
// whose cube and environment pictures, ".png" strips of six 4 x 4 faces
// beside the set, go in the block too: a ".png" in sets/ is not written
// on its own either. Levels (".lvl") and their sections (".sec") are copied as
// they are, after the engine's reader has walked them (level_build.h); they
// belong in loose/world/.
//
// The archives the start-up mount needs in every case (SET, MODEL, SOUND,
// LANGUAGE, COMMON, and ART unless package art can stand in for it) must be
// present with at least one entry: an archive without entries cannot mount,
// so the builder fails rather than write a disc the game cannot start from.
// The start-up also mounts, when they are there, the packages (WIIPKG.POD,
// WIIPKG<LANGUAGE>.POD, WIIPKGART.POD, which stands in for WIIART.POD and
// so chains to it), the speech of the language (WII<LANGUAGE>SND.POD) and
// the music (WIIMUSND.POD), with English as the fall-back of the language's
// own; the builder notes each of these a disc lacks for English and the
// languages of text/, since the game warns about every one it cannot mount.
// Each archive written is read back through the engine's own reader.

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "console/os.h"
#include "core/io/package_writer.h"
#include "core/io/pod.h"
#include "core/io/pod_writer.h"
#include "core/io/woxstream_memory.h"
#include "discbuild/character_build.h"
#include "discbuild/cinemat_build.h"
#include "discbuild/dromel_build.h"
#include "discbuild/effect_build.h"
#include "discbuild/film_build.h"
#include "discbuild/font_build.h"
#include "discbuild/host_file.h"
#include "discbuild/level_build.h"
#include "discbuild/material_build.h"
#include "discbuild/model_build.h"
#include "discbuild/navmesh_build.h"
#include "discbuild/physics_build.h"
#include "discbuild/packet_build.h"
#include "discbuild/sample_build.h"
#include "discbuild/skeleton_build.h"
#include "discbuild/skinned_model_build.h"

#include "discbuild/set_build.h"
#include "discbuild/sky_build.h"
#include "discbuild/sound_build.h"
#include "discbuild/text_build.h"
#include "discbuild/texture_build.h"

namespace {

// ---- Host files ---------------------------------------------------------------

bool makeDirectory(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of a directory, sorted, without hidden ones.
std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder "NAME.art" holds the pictures a film source beside it is made
// from (film_build.h): they are the film's sources, not files of the disc.
bool isFilmArtFolder(const std::string& name)
{
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".art") == 0;
}

// Every file under root, as relative names with slashes, but for the films'
// art folders.
void listFiles(const std::string& root, const std::string& relative, std::vector<std::string>& out)
{
    std::string path = relative.empty() ? root : root + "/" + relative;
    for (const std::string& name : listDirectory(path)) {
        std::string child = relative.empty() ? name : relative + "/" + name;
        if (isDirectory(root + "/" + child)) {
            if (!isFilmArtFolder(name))
                listFiles(root, child, out);
        } else {
            out.push_back(child);
        }
    }
}

std::string extensionOf(const std::string& name)
{
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return name.substr(dot);
}

// ---- Source converters -----------------------------------------------------------

// Turns one source file into the bytes the disc holds. discName comes in as
// the source's relative name (slashes) and may be changed, a new extension
// say. False with a reason when the source is bad.
typedef bool (*SourceConverter)(const std::string& sourcePath, std::string& discName, std::string& bytes,
                                std::string& error);

// One file the disc gets: its relative name (slashes) and its bytes.
struct SDiscFile {
    std::string name;
    std::string bytes;
};

bool convertSource(const std::string& sourcePath, std::string& discName, std::string& bytes);
bool convertSourceFiles(const std::string& sourcePath, const std::string& discName, std::vector<SDiscFile>& out);

// The leaf of a name, with slashes or backslashes between folders.
std::string leafOf(const std::string& name)
{
    const size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The data of a package chunk from its source file: what the source
// converts into (a skeleton sidecar's ".skb" for "_skl", the animation file
// the chunk names for "_ani", a skinned glTF's ".bfm" for "_dfm" and only
// that model's header for "sdfm").
bool chunkData(const std::string& tag, const std::string& name, const std::string& path, std::string& data,
               std::string& error)
{
    if (tag == "sdfm") {
        int header = 0;
        if (!convertSkinnedGltfFile(path, data, header, error))
            return false;
        data.resize((size_t)header);
        return true;
    }
    // A sidecar gives many chunks: it is converted once.
    static std::map<std::string, std::vector<SDiscFile>> converted;
    std::vector<SDiscFile>& made = converted[path];
    if (made.empty() && (!convertSourceFiles(path, path.substr(path.rfind('/') + 1), made) || made.empty())) {
        error = "can't make a chunk of " + leafOf(path);
        return false;
    }
    const char* extension = tag == "_skl" ? ".skb" : tag == "_dfm" ? ".bfm" : "";
    for (const SDiscFile& f : made) {
        const std::string leaf = leafOf(f.name);
        const bool named = !strcasecmp(leaf.c_str(), leafOf(name).c_str());
        const bool kind = *extension && leaf.size() > 4 && !strcasecmp(leaf.c_str() + leaf.size() - 4, extension);
        if (made.size() == 1 || named || kind) {
            data = f.bytes;
            // A simulation text goes in a chunk behind its version word (1)
            // and its size.
            if (tag == "_jug" || tag == "_sbs") {
                const u32 head[2] = { 1, (u32)f.bytes.size() };
                data.assign((const char*)head, sizeof head);
                data += f.bytes;
            }
            return true;
        }
    }
    error = leafOf(path) + " makes no file for the chunk " + name;
    return false;
}

bool buildPackage(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string list;
    if (!readHostFile(sourcePath, list)) {
        error = "can't read the list";
        return false;
    }
    std::string folder = sourcePath.substr(0, sourcePath.rfind('/'));
    COutStreamMemory out;
    size_t start = 0;
    int lineNumber = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        char tag[16], name[128], file[512];
        char extra;
        if (line.find_first_not_of(" \t\r") == std::string::npos || line.compare(line.find_first_not_of(" \t"), 2, "//") == 0)
            continue;
        if (sscanf(line.c_str(), "%15s %127s %511s %c", tag, name, file, &extra) != 3) {
            error = "line " + std::to_string(lineNumber) + ": expected TAG NAME FILE";
            return false;
        }
        std::string data, why;
        if (!chunkData(tag, name, folder + "/" + file, data, why)) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        if (!writePackageChunk(out, tag, name, data.data(), (int)data.size())) {
            error = "line " + std::to_string(lineNumber) + ": a tag is four characters and a name at most 83";
            return false;
        }
    }
    writePackageEnd(out);
    bytes.assign((const char*)out.getBuffer(), out.getSize());
    discName = discName.substr(0, discName.size() - strlen(".pkglist")) + ".pkg";
    return true;
}

// A ".film" source becomes the film ".thp" (film_build.h); the film writer
// writes a file, so it goes through a temporary one.
bool buildFilmSource(const std::string& sourcePath, std::string& discName, std::string& bytes,
                     std::string& error)
{
    char temporary[] = "/tmp/discbuild-film-XXXXXX";
    int fd = mkstemp(temporary);
    if (fd < 0) {
        error = "can't make a temporary file";
        return false;
    }
    close(fd);
    char reason[256] = "";
    bool ok = buildFilm(sourcePath.c_str(), temporary, reason, sizeof reason);
    if (!ok)
        error = reason;
    else if (!readHostFile(temporary, bytes)) {
        error = "can't read the film back";
        ok = false;
    }
    unlink(temporary);
    if (ok)
        discName = discName.substr(0, discName.size() - strlen(".film")) + ".thp";
    return ok;
}

// An ".effect" source becomes the effect file ".zfb" (effect_build.h); in a
// package list it is the "_zfa" chunk's data.
bool buildEffectSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the effect source";
        return false;
    }
    std::vector<u8> file;
    if (!buildEffectFile(text, file, error))
        return false;
    bytes.assign((const char*)file.data(), file.size());
    discName = discName.substr(0, discName.size() - strlen(".effect")) + ".zfb";
    return true;
}

struct SConverter {
    const char* extension;   // with its point, compared without regard to case
    SourceConverter convert;
};

// Text databases and message tables are built from their own folder
// (text_build.h).
const SConverter kConverters[] = {
    { ".pkglist", buildPackage },
    { ".film", buildFilmSource },
    { ".mesh", buildRenderPacketSource },
    { ".dasm", buildDromelSource },
    { ".sounds", buildSoundSource },
    { ".wav", buildSampleSource },
    { ".cinsrc", buildCinematSource },
    { ".gltf", buildSetGltfSource },
    { ".glb", buildSetGltfSource },
    { ".lvl", buildLevelSource },
    { ".sec", buildLevelSource },
    { ".png", buildSetPngSource },
    { ".texinfo", skipTextureSettings },
    { ".mat", buildMaterialSource },
    { ".character", buildCharacterSource },
    { ".set", buildSetSource },
    { ".sky", buildSetSkySource },
    { ".water", buildWaterSource },
    { ".effect", buildEffectSource },
    { ".phys", buildPhysicsSource },
    { ".sbs", buildSoftBodySource },
};

// The disc form of one source file.
bool convertSource(const std::string& sourcePath, std::string& discName, std::string& bytes)
{
    std::string extension = extensionOf(discName);
    for (const SConverter& c : kConverters) {
        if (strcasecmp(c.extension, extension.c_str()) != 0)
            continue;
        std::string error;
        if (!c.convert(sourcePath, discName, bytes, error)) {
            fprintf(stderr, "discbuild: %s: %s\n", sourcePath.c_str(), error.c_str());
            return false;
        }
        return true;
    }
    if (!readHostFile(sourcePath, bytes)) {
        fprintf(stderr, "discbuild: can't read %s\n", sourcePath.c_str());
        return false;
    }
    return true;
}

// Sources that give several files: they are written into a working folder
// and each goes through convertSource in turn.
typedef bool (*SourceBaker)(const std::string& sourcePath, const std::string& discName, const std::string& workDir,
                            std::vector<SBakedFile>& files, std::string& error);

struct SBaker {
    const char* extension;
    SourceBaker bake;
};

const SBaker kBakers[] = {
    { ".font", bakeFontSource },
    { ".skeleton", bakeSkeletonSource },
};

void removeWorkDirectory(const std::string& dir, const std::vector<SBakedFile>& files)
{
    for (const SBakedFile& f : files)
        unlink(f.path.c_str());
    rmdir(dir.c_str());
}

// The disc files of one source: one, or those a baker makes of it. A file
// with an empty name is not put on the disc.
bool convertSourceFiles(const std::string& sourcePath, const std::string& discName, std::vector<SDiscFile>& out)
{
    out.clear();
    const std::string extension = extensionOf(discName);
    for (const SBaker& b : kBakers) {
        if (strcasecmp(b.extension, extension.c_str()) != 0)
            continue;
        char dir[] = "/tmp/discbuild-bake-XXXXXX";
        if (!mkdtemp(dir)) {
            fprintf(stderr, "discbuild: can't make a working folder\n");
            return false;
        }
        std::vector<SBakedFile> files;
        std::string error;
        bool ok = b.bake(sourcePath, discName, dir, files, error);
        if (!ok)
            fprintf(stderr, "discbuild: %s: %s\n", sourcePath.c_str(), error.c_str());
        for (size_t i = 0; ok && i < files.size(); i++) {
            SDiscFile f{ files[i].discName, "" };
            ok = convertSource(files[i].path, f.name, f.bytes);
            if (!f.name.empty())
                out.push_back(std::move(f));
        }
        removeWorkDirectory(dir, files);
        return ok;
    }
    SDiscFile f{ discName, "" };
    if (!convertSource(sourcePath, f.name, f.bytes))
        return false;
    if (!f.name.empty())
        out.push_back(std::move(f));
    return true;
}

// ---- Loose files ---------------------------------------------------------------

bool copyLooseFiles(const std::string& from, const std::string& disc)
{
    std::vector<std::string> files;
    listFiles(from, "", files);
    bool ok = true;
    for (const std::string& file : files) {
        std::vector<SDiscFile> made;
        if (!convertSourceFiles(from + "/" + file, file, made)) {
            ok = false;
            continue;
        }
        for (const SDiscFile& f : made) {
            const std::string path = disc + "/" + f.name;
            if (!makeParentDirectories(path) || !writeHostFile(path, f.bytes.data(), f.bytes.size())) {
                fprintf(stderr, "discbuild: can't write %s/%s\n", disc.c_str(), f.name.c_str());
                ok = false;
            }
        }
    }
    return ok;
}

// ---- Archives ------------------------------------------------------------------

struct SPodSettings {
    int version = 4;
    int priority = 0;
    int compression = 0;
    std::string next;
};

bool readPodSettings(const std::string& path, SPodSettings& settings)
{
    std::string text;
    if (!readHostFile(path, text))
        return true;   // no settings: the defaults
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        char key[32], value[128];
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (sscanf(line.c_str(), " %31[a-z] = %127s", key, value) != 2) {
            fprintf(stderr, "discbuild: %s: bad line '%s'\n", path.c_str(), line.c_str());
            return false;
        }
        std::string k = key;
        if (k == "version")
            settings.version = atoi(value);
        else if (k == "priority")
            settings.priority = atoi(value);
        else if (k == "compression")
            settings.compression = atoi(value);
        else if (k == "next")
            settings.next = value;
        else {
            fprintf(stderr, "discbuild: %s: unknown setting '%s'\n", path.c_str(), key);
            return false;
        }
    }
    if (settings.version < 3 || settings.version > 5) {
        fprintf(stderr, "discbuild: %s: version %d is not 3, 4 or 5\n", path.c_str(), settings.version);
        return false;
    }
    return true;
}

// Builds one archive; entryCount says how many entries it got (0: nothing
// was written).
bool buildArchive(const std::string& source, const std::string& name, const std::string& disc, int& entryCount)
{
    entryCount = 0;
    SPodSettings settings;
    if (!readPodSettings(source + "/pod.txt", settings))
        return false;
    CPodWriter writer(settings.version);
    writer.setPriority(settings.priority);
    writer.setNextArchive(settings.next.c_str());
    writer.setComment("Sample disc");
    std::vector<std::string> files;
    listFiles(source, "", files);
    bool ok = true;
    for (const std::string& file : files) {
        if (file == "pod.txt")
            continue;
        std::vector<SDiscFile> made;
        if (!convertSourceFiles(source + "/" + file, file, made)) {
            ok = false;
            continue;
        }
        for (const SDiscFile& f : made) {
            std::string error;
            if (!writer.addFile(f.name.c_str(), f.bytes.data(), (int)f.bytes.size(), settings.compression, error)) {
                fprintf(stderr, "discbuild: %s: %s\n", name.c_str(), error.c_str());
                ok = false;
            }
        }
    }
    if (!ok || writer.getEntryCount() == 0)
        return ok;
    std::string archive = writer.bytes();
    // Read it back as the game will.
    CPodFile check;
    CInStreamMemory in(archive.data(), (int)archive.size());
    char error[kPodErrorSize];
    if (!check.readDirectory(in, (int)archive.size(), error)) {
        fprintf(stderr, "discbuild: %s does not read back: %s\n", name.c_str(), error);
        return false;
    }
    if (!writeHostFile(disc + "/" + name, archive.data(), archive.size())) {
        fprintf(stderr, "discbuild: can't write %s/%s\n", disc.c_str(), name.c_str());
        return false;
    }
    entryCount = writer.getEntryCount();
    printf("discbuild: %-14s %4d entries, %8zu bytes\n", name.c_str(), entryCount, archive.size());
    return true;
}

bool hasArchive(const std::vector<std::string>& built, const char* name)
{
    for (const std::string& b : built) {
        if (!strcasecmp(b.c_str(), name))
            return true;
    }
    return false;
}

// The archives without which the start-up mount stops the game.
bool checkRequiredArchives(const std::vector<std::string>& built)
{
    std::vector<const char*> required = { "WIISET.POD", "WIIMODEL.POD", "WIISOUND.POD", "LANGUAGE.POD", "COMMON.POD" };
    // Package art replaces art only when a package archive mounts with it.
    bool packages = hasArchive(built, "WIIPKG.POD");
    for (const std::string& b : built) {
        if (b.size() == 12 && !strncasecmp(b.c_str(), "WIIPKG", 6) && strcasecmp(b.c_str(), "WIIPKGART.POD") != 0)
            packages = true;
    }
    bool withTest = hasArchive(built, "TEST.POD");
    if (withTest || !packages || !hasArchive(built, "WIIPKGART.POD"))
        required.push_back("WIIART.POD");
    bool ok = true;
    for (const char* name : required) {
        if (!hasArchive(built, name)) {
            fprintf(stderr, "discbuild: the archive %s is required and has no entries in pods/%s/\n", name, name);
            ok = false;
        }
    }
    return ok;
}

// Notes the archives the start-up would mount, were they there.
void noteMissingOptionalArchives(const std::vector<std::string>& built, const std::string& textSources)
{
    std::vector<std::string> languages = { "EN" };
    for (const std::string& code : listDirectory(textSources)) {
        std::string upper = code;
        for (char& c : upper)
            c = (char)toupper((unsigned char)c);
        if (isDirectory(textSources + "/" + code) && upper != "EN")
            languages.push_back(upper);
    }
    std::vector<std::string> wanted = { "WIIPKG.POD", "WIIPKGART.POD", "WIIMUSND.POD" };
    for (const std::string& language : languages) {
        wanted.push_back("WIIPKG" + language + ".POD");
        wanted.push_back("WII" + language + "SND.POD");
    }
    for (const std::string& name : wanted) {
        if (!hasArchive(built, name.c_str()))
            printf("discbuild: note: no %s; the game will say it cannot mount it\n", name.c_str());
    }
}

bool buildArchives(const std::string& from, const std::string& disc, const std::string& textSources)
{
    std::vector<std::string> built;
    bool ok = true;
    for (const std::string& name : listDirectory(from)) {
        if (!isDirectory(from + "/" + name))
            continue;
        if (strcasecmp(extensionOf(name).c_str(), ".POD") != 0) {
            fprintf(stderr, "discbuild: pods/%s: an archive's directory is named NAME.POD\n", name.c_str());
            ok = false;
            continue;
        }
        int entries = 0;
        if (!buildArchive(from + "/" + name, name, disc, entries))
            ok = false;
        else if (entries > 0)
            built.push_back(name);
        else
            printf("discbuild: %s has no entries and is not written\n", name.c_str());
    }
    noteMissingOptionalArchives(built, textSources);
    return checkRequiredArchives(built) && ok;
}

} // namespace

// Archives are built whole in memory before they are written and read
// back, so the builder takes a second memory four times the console's.
// It is reserved without backing: only what the build touches costs memory.
u32 hostMem2ArenaSize()
{
    return 256u * 1024 * 1024;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: discbuild SOURCE-DIR DISC-DIR\n");
        return 2;
    }
    std::string source = argv[1];
    std::string disc = argv[2];
    if (!makeDirectory(disc)) {
        fprintf(stderr, "discbuild: can't create %s\n", disc.c_str());
        return 1;
    }
    bool ok = copyLooseFiles(source + "/loose", disc);
    ok = buildArchives(source + "/pods", disc, source + "/text") && ok;
    DynamicString reason;
    if (!buildTextSources(source.c_str(), disc.c_str(), reason)) {
        fprintf(stderr, "discbuild: %s\n", (const char*)reason);
        ok = false;
    }
    return ok ? 0 : 1;
}
