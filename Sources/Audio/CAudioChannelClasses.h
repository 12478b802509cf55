// The creatable classes of the audio-UI channel and visualisation data: the in-process connectors, the
// audio interface base and the visualisation collector. The product's class tables list the same rows;
// tests register this table.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gAudioChannelClassTable[];

}  // namespace qel
