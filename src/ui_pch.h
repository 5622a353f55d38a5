#pragma once
#include "pch.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>
