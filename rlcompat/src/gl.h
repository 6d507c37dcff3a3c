// One place that pulls in the GL loader before GLFW, so GLFW never includes system GL headers.
#pragma once

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
