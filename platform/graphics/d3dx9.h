#pragma once
// The whole helper library over the graphics device.
#include "platform/graphics/d3dx_core.h"
#include "platform/graphics/d3dx_effect.h"
#include "platform/graphics/d3dx_font.h"
#include "platform/graphics/d3dx_line.h"
#include "platform/graphics/d3dx_math.h"
#include "platform/graphics/d3dx_mesh.h"
#include "platform/graphics/d3dx_sprite.h"
#include "platform/graphics/d3dx_texture.h"
