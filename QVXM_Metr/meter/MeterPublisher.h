#pragma once

#include "MqttPublisher.h"

#include <cstdio>
#include <memory>

// The broker publisher of qvxm_meter when the command line names a broker (null otherwise):
// each of its notices is one line on `err`, so a full queue or a refusal is said once there.
std::unique_ptr<MqttPublisher> MakeMeterPublisher(const MqttSettings &settings, std::FILE *err);
