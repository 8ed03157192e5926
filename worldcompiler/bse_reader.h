#pragma once
// The reader of a modelled scene's brushes: the binary companion (".BSE")
// that the modelling package's exporter writes beside the ".ASE" text. Each
// record becomes a finished BRUSH of the "worldspawn" group.

#include "worldcompiler/embedded_objects.h"

class FILEREADER;
struct SCENE_COMPILE_SETTINGS;
struct SCENE_GROUP;

// Reads every brush record of the file (opened through `source`, the working
// folder when null) into the group's brush list, kept in cluster order, and
// marks the materials the faces use. The file comes from outside: a record
// with a bad index, material or coordinate is dropped (or just its bad faces)
// with a message; a record cut short is dropped and ends the read. False only
// when the file cannot be opened; the caller then goes on without brushes.
bool ReadBseFile(const char* fileName, SCENE_GROUP& worldspawn, const MATERIAL_LIST& materials,
                 SCENE_COMPILE_SETTINGS& settings, FILEREADER* source);
