// The frame's own parts, in the order their hooks run (before the
// sections' of ui/sections.js). What a part may declare is told at the top
// of frame.js.

import settings from './settings.js';
import theme from './theme.js';
import status from './status.js';
import updates from './updates.js';
import boxDialog from './box_dialog.js';
import problems from './problems.js';

export const FRAME_PARTS = [settings, theme, status, updates, boxDialog, problems];
