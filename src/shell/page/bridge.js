// The script bridge: `window.tressio`. Evaluated as a function expression that receives
// the native entry, so the entry itself never becomes reachable from the page. It runs
// before any of the page's scripts; what it needs of the language is taken now, so a page
// that replaces built-ins later cannot change what a call sends or where an event goes.
// Returns the document's event dispatcher, for the native side alone, or false when the
// window already has the bridge. `nativeInput` tells the native side that the user's click or
// key reached this document.
(function (nativeInvoke, nativeInput) {
  'use strict';
  if (typeof window === 'undefined' || Object.getOwnPropertyDescriptor(window, 'tressio')) return false;

  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isWellFormed = String.prototype.isWellFormed;
  var indexOf = String.prototype.indexOf;
  var isArray = Array.isArray;
  var toText = String;
  var PromiseType = Promise;
  var then = Promise.prototype.then;
  var keys = Object.keys;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;
  // This document's event listeners: their callbacks by the id the native side gave them.
  var callbacks = new Map();

  // A name with a NUL or half of a surrogate pair cannot cross to native code whole.
  function isWholeName(command) {
    return apply(isWellFormed, command, []) && apply(indexOf, command, ['\0']) === -1;
  }

  function invoke(command, args) {
    // The native side holds the dispatcher only weakly: naming it here keeps it in this
    // scope, alive for as long as the document's bridge and out of the page's reach.
    void dispatch;
    return new PromiseType(function (resolve, reject) {
      if (typeof command !== 'string' || command === '') {
        reject('invoke: the command name must be a non-empty string');
        return;
      }
      if (!isWholeName(command)) {
        reject('invoke: the command name is malformed');
        return;
      }
      if (args === undefined || args === null) args = {};
      if (typeof args !== 'object' || isArray(args)) {
        reject('invoke: the arguments of ' + command + ' must be a JSON object');
        return;
      }
      var text;
      try {
        text = stringify(args);
      } catch (error) {
        reject('invoke: the arguments of ' + command + ' cannot be sent: ' + error.message);
        return;
      }
      nativeInvoke(command, text, function (answer) {
        var value;
        try {
          value = parse(answer);
        } catch (error) {
          reject('invoke: malformed answer to ' + command);
          return;
        }
        resolve(value);
      }, function (message) {
        reject(toText(message));
      });
    });
  }

  // Registers a listener through `operation`; its `handler` hears this document's events.
  function listen(operation, args) {
    var handler = args && args.handler;
    var sent = {};
    var names = args ? keys(args) : [];
    for (var i = 0; i < names.length; ++i) {
      if (names[i] !== 'handler') sent[names[i]] = args[names[i]];
    }
    return apply(then, invoke(operation, sent), [function (id) {
      if (typeof handler === 'function') apply(mapSet, callbacks, [id, handler]);
      return id;
    }]);
  }

  function forget(id) {
    apply(mapDelete, callbacks, [id]);
  }

  // The native side hands this document each event here once, as JSON text {event, payload},
  // with the ids of this document's listeners that hear it. The text is read once, and the
  // listeners share its payload, as a browser's listeners share one event object. One
  // listener that throws does not keep the event from the others.
  function dispatch(text, ids) {
    var message = parse(text);
    for (var i = 0; i < ids.length; ++i) {
      var callback = apply(mapGet, callbacks, [ids[i]]);
      if (typeof callback !== 'function') continue;
      try {
        callback({event: message.event, id: ids[i], payload: message.payload});
      } catch (error) {
        // Thrown by the page's own listener: nothing of the bridge's is left half done.
      }
    }
  }

  // Registered before any of the page's scripts, and on the window, where an event's way
  // begins: the page cannot stop the user's input before it is seen here. Only the engine
  // makes trusted events; a page's own are not the user's.
  var inputEvents = ['pointerdown', 'mousedown', 'mouseup', 'click', 'auxclick', 'contextmenu',
    'keydown', 'keypress', 'keyup', 'touchstart', 'touchend'];
  for (var e = 0; e < inputEvents.length; ++e) {
    apply(EventTarget.prototype.addEventListener, window, [inputEvents[e], function (event) {
      if (event.isTrusted) nativeInput();
    }, true]);
  }

  // The services' page-side interfaces are added to it by the scripts that follow.
  var tressio = {invoke: invoke};
  defineProperty(tressio, '_listeners', {value: freeze({listen: listen, forget: forget})});

  defineProperty(window, 'tressio', {
    value: tressio, writable: false, configurable: false, enumerable: false
  });
  return dispatch;
})
