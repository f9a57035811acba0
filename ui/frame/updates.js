// Program updates: the title bar's update button (hidden until an update is
// known), its download progress, and the check from the settings dialog.

import { errorText } from '../bridge.js';
import { failureText } from './problems.js';
import { updatePercent } from '../format.js';
import { state, text, call, listen, toast, byId } from './frame.js';

// The program's answer to a check in a build with no update key configured
// (its exact text): not a failure of the network, told in the page language.
const NOT_SET_UP = 'updates are not set up for this build (no update public key is set)';

// A failed check or install as the toast tells it.
function updateFailure(e) {
  const cause = errorText(e);
  if (cause === NOT_SET_UP) toast(text('upd.nokey'));
  else toast(failureText('upd.fail', cause), true);
}

function paintUpdate() {
  const button = byId('upd-btn');
  button.hidden = !(state.update && state.update.available === true);
  if (button.hidden) return;
  if (!state.updating) button.textContent = text('upd.btn', { v: state.update.version });
  // The release notes come from the update server: shown as text only.
  button.title = typeof state.update.notes === 'string' ? state.update.notes : '';
  button.disabled = state.updating;
}

function onUpdateAvailable(update) {
  if (update && typeof update === 'object' && update.available === true) {
    state.update = update;
    paintUpdate();
  }
}

function onUpdateProgress(progress) {
  const percent = updatePercent(progress && progress.got, progress && progress.total);
  byId('upd-btn').textContent = text('upd.loading', { p: percent });
}

async function checkUpdate() {
  try {
    const found = await call('update_check');
    if (found && found.available === true) {
      state.update = found;
      paintUpdate();
      toast(text('upd.found', { v: found.version }));
    } else {
      toast(text('upd.none', { v: (found && found.current) || (state.appInfo && state.appInfo.version) || '' }));
    }
  } catch (e) {
    updateFailure(e);
  }
}

async function installUpdate() {
  if (!state.update || state.updating) return;
  const notes = typeof state.update.notes === 'string' && state.update.notes ? `\n\n${state.update.notes}` : '';
  if (!window.confirm(text('upd.ask', { v: state.update.version }) + notes)) return;
  state.updating = true;
  paintUpdate();
  try {
    await call('update_install');
  } catch (e) {
    state.updating = false;
    paintUpdate();
    updateFailure(e);
  }
}

export default {
  actions: {
    'update-install': () => installUpdate(),
    'update-check': () => checkUpdate(),
  },
  mount() {
    listen('update-available', onUpdateAvailable);
    listen('update-progress', onUpdateProgress);
  },
  relabel() {
    paintUpdate();
  },
};
