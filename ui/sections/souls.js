// The souls section: the souls page (ui/souls/souls.js) in the element
// "souls-host", mounted the first time the section is shown and asked again
// on every later showing. While the section is hidden the page's own poll
// asks nothing (its host is not displayed).

import { slot } from '../frame/frame.js';
import { mount } from '../souls/souls.js';

let host = null;
let view = null;

export default {
  name: 'souls',
  texts: { ru: { 'nav.souls': 'Души' }, en: { 'nav.souls': 'Souls' } },
  mount() {
    const section = slot('souls');
    if (!section) return;
    host = document.createElement('div');
    host.id = 'souls-host';
    section.append(host);
  },
  shown() {
    if (!host) return;
    if (!view) view = mount(host, { head: true });
    else view.refresh();
  },
};
