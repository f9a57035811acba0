// The page side of the bridge between the pages and the program.
//
// The program (its web views) and the browser test host (over HTTP) both put
// one object on the window before any page script runs:
//
//   window.qzBridge = {
//     label,                     // "main" or "overlay": the window this page is in
//     invoke(cmd, args),         // -> Promise: resolves with the command's JSON answer,
//                                //    rejects with a plain string (never an Error object)
//     invokeText(cmd, args),     // -> Promise: as invoke, the answer as its JSON text,
//                                //    unparsed (the same value gives the same text)
//     listen(event, handler),    // handler(payload) for every native or page event of
//                                //    that name; returns a function that stops listening
//     emit(event, payload),      // a page event to the pages of every window
//                                //    (the sending page included); returns nothing
//     openUrl(url),              // -> Promise: opens an http or https link in the system
//                                //    browser; rejects with the reason (another scheme,
//                                //    no browser could be started)
//   };
//
// Both transports carry one envelope per call: {"cmd", "args", "label"} out and
// {"ok": true, "value"} or {"ok": false, "error": text} back.
// Without the object the page runs in its preview mode with sample data.

export function getBridge() {
  const b = typeof window !== 'undefined' ? window.qzBridge : undefined;
  return b && typeof b.invoke === 'function' ? b : null;
}

// A rejection as the text the user may see: the bridge rejects with strings,
// but a broken transport could still throw an Error.
export function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// The program answers a page's calls on several threads, so the answer of a
// later call can come before an earlier one's; and where it announces a
// change (the spending limit's "spend-limit"), it does so before it answers
// the call that made it. A page takes a state from an answer only when no
// later call of the same kind was answered and nothing was announced since
// the call was made: an older state never paints over a newer one. `made()`
// numbers a call as it is made; `fresh(n)` says whether the answer of call n
// is still the newest; `announced()` is called for each announcement taken.
export function answerOrder() {
  let made = 0;
  let taken = 0;
  return {
    made: () => ++made,
    fresh(n) {
      if (n <= taken) return false;
      taken = n;
      return true;
    },
    announced() {
      taken = made;
    },
  };
}

// A poll's answers, nearly always the same as the last one: each is compared,
// as the program's text, with the last answer taken before anything is made
// of it, and only a changed one is parsed, so that a poll with nothing new
// leaves the page's engine next to no garbage to collect. `ask(cmd, args)`
// resolves with the answer's value when it changed and with UNCHANGED when
// it did not (`value` holds the last value taken); a rejection is passed on,
// and the answer after it counts as changed. `forget()` makes the next answer
// count as changed too: for a page that took its state from elsewhere
// meanwhile (an event). Answers are compared in the order they arrive, the
// order the page took them in before. Without the bridge's text calls (the
// preview, the demos) `call(cmd, args)` answers, and every answer counts as
// changed.
export const UNCHANGED = Object.freeze({ unchanged: true });

export function answerWatch(bridge, call) {
  const byText = !!bridge && typeof bridge.invokeText === 'function';
  let last = null;
  const watch = {
    value: undefined,
    ask(cmd, args) {
      if (!byText) {
        return call(cmd, args).then((value) => {
          watch.value = value;
          return value;
        });
      }
      let asked;
      try {
        asked = Promise.resolve(bridge.invokeText(cmd, args === undefined ? {} : args));
      } catch (e) {
        asked = Promise.reject(errorText(e));
      }
      return asked.then(
        (text) => {
          if (text === last) return UNCHANGED;
          const value = JSON.parse(text);
          last = text;
          watch.value = value;
          return value;
        },
        (e) => {
          last = null;
          throw e;
        },
      );
    },
    forget() {
      last = null;
    },
  };
  return watch;
}
