// The creatable classes of the audio-UI channel and visualisation data: the in-process connectors, the
// audio interface base and client, the visualisation collector and the editor's visualisation exchange. The product's class tables list the same rows;
// tests register this table.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gAudioChannelClassTable[];

}  // namespace qel
