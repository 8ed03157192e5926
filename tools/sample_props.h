#pragma once
// The sample's props and the controllers that bring them to life: crates on
// the floor, a door that opens as the player nears it, a lamp a rule turns
// on, a lift platform, a turntable and a fan. Their models, the fan's
// ".ase" and their palette entries go into the dataset; the objects and
// the rules that drive them into the game.

class GAME;

// The palette entries the sample adds, by file name.
constexpr const char* SAMPLE_CRATE_ENTRY = "crate.prop";
constexpr const char* SAMPLE_DOOR_ENTRY = "sampledoor.door";
constexpr const char* SAMPLE_LAMP_ENTRY = "lamp.aprop";
constexpr const char* SAMPLE_LIFT_ENTRY = "lift.aprop";
constexpr const char* SAMPLE_TURNTABLE_ENTRY = "turntable.aprop";
constexpr const char* SAMPLE_FAN_ENTRY = "fan.aprop";
// Files written beside the props.
constexpr const char* SAMPLE_DOOR_MODEL = "sampledoor.obj";
constexpr const char* SAMPLE_FAN_MODEL = "samplefan.obj";
constexpr const char* SAMPLE_FAN_ANIMATION = "fanspin.ase";
// The node of the fan's model the spin drives.
constexpr const char* SAMPLE_FAN_BLADES = "Blades";

// The objects' names in the game.
constexpr const char* SAMPLE_DOOR_NAME = "Door";
constexpr const char* SAMPLE_DOOR_ZONE = "Door Zone";
constexpr const char* SAMPLE_LAMP_NAME = "Lamp";
constexpr const char* SAMPLE_LIFT_NAME = "Lift";
constexpr const char* SAMPLE_TURNTABLE_NAME = "Turntable";
constexpr const char* SAMPLE_FAN_NAME = "Fan";
constexpr const char* SAMPLE_CRATE_NAMES[] = {"Crate 1", "Crate 2", "Crate 3"};

// Writes the props' models, animations and palette entries below
// `dataFolder` (folders made when missing); false when any cannot be written.
bool WriteSampleProps(const char* dataFolder);

// Adds the props and their rules to a game being built (its dataset loaded
// as the application's); false when any cannot be made.
bool AddSampleProps(GAME& game);
