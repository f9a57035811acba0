// The home section: the headline with its status line, the status chain
// (the game, this program, the site) and the box tile's line. The banner
// belongs to the theme, the activity list to the frame.

import { gameView, headline, siteState } from '../format.js';
import { state, text, byId, setText, setData, setProp } from '../frame/frame.js';
import { accounts, ago, readerState, siteDot, siteName } from '../frame/status.js';
import { watchNarrow } from '../frame/room.js';

// Below these widths the banner puts its art above its texts (and the
// activity list goes above the tools), and the tools go two to a row.
const NARROW_HOME_PX = 720;
const NARROW_TOOLS_PX = 460;

function paintHeadline() {
  const game = gameView(state.game);
  const updated = readerState() === 'unknown_build';
  const key = headline({ reading: state.reading, open: game.open, starting: game.starting, hasBox: !!state.box, updated });
  setText(byId('hero-title'), text(key));
  setText(byId('hero-line'), state.reading ? state.progress || '' : text(`${key}.sub`));

  const site = siteState(state.site);
  setData(byId('st-dot'), 'c', siteDot());
  setText(byId('st-site'), text(site === 'signed' ? 'live.synced' : site === 'known' ? 'live.signin' : 'live.unknown'));
  setText(byId('st-box'), state.box ? text('box.sent', { time: ago(state.box.t) }) : text('box.none'));
}

function gameNodeText(game) {
  let line = game.open
    ? game.w > 0
      ? text('chain.running', { w: game.w, h: game.h })
      : text('chain.minimized')
    : game.starting
      ? text('chain.starting')
      : text('chain.off');
  const known = accounts();
  const current = known ? known.current() : null;
  if (game.open && current) {
    line += ' · ' + known.label(current, state.lang);
    if (typeof current.level === 'number') line += ' · ' + text('acct.lv', { n: current.level });
  }
  return line;
}

function paintChain() {
  const game = gameView(state.game);
  const signedIn = siteState(state.site) === 'signed';
  const gameNode = byId('chain-game');
  gameNode.classList.toggle('on', game.open);
  gameNode.classList.toggle('warn', game.starting);
  const gameText = gameNodeText(game);
  setText(byId('chain-game-text'), gameText);
  setProp(byId('chain-game-text'), 'title', gameText);
  byId('chain-link-a').classList.toggle('on', game.open);
  setText(byId('chain-app-text'), state.appInfo && state.appInfo.version ? `v${state.appInfo.version}` : '—');
  byId('chain-site').classList.toggle('on', signedIn);
  byId('chain-link-b').classList.toggle('on', signedIn);
  const site = siteState(state.site);
  const siteText = site === 'signed' ? siteName() : site === 'known' ? text('chain.signin') : text('chain.notopen');
  setText(byId('chain-site-text'), siteText);
  setProp(byId('chain-site-text'), 'title', siteText);
}

export default {
  name: 'home',
  mount() {
    watchNarrow(document.querySelector('[data-page="home"]'), NARROW_HOME_PX);
    watchNarrow(document.querySelector('.page-home .tools'), NARROW_TOOLS_PX);
  },
  paint() {
    paintHeadline();
    paintChain();
    setText(byId('tile-box-sub'), state.box ? text('tile.box.sub', { heroes: state.box.heroes, arts: state.box.artifacts }) : text('tile.box.empty'));
  },
};
