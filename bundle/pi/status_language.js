// The plugin sends its status lines in English whatever the host's language;
// a page in another language shows them through the "Status" table of its
// language file. A table entry is a whole line, a piece of the detail line
// between " · " ("Connection refused · next try in 20 s"), or a pattern in
// which {n} stands for a number and any other {name} for some text, both
// kept as sent. What the table does not know, FFmpeg's own reasons for one,
// stays as it came.
'use strict';

const DETAIL_SEPARATOR = ' \u00B7 ';

function escapeForPattern(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function compileEntry(english, translated) {
  const names = [];
  const source = english.split(/(\{\w+\})/).map((piece) => {
    const name = /^\{(\w+)\}$/.exec(piece);
    if (!name) return escapeForPattern(piece);
    names.push(name[1]);
    return name[1] === 'n' ? '(\\d+)' : '(.+?)';
  }).join('');
  return { pattern: new RegExp(`^${source}$`, 's'), names, translated };
}

// A function from an English line to the one to show; the identity when
// there is no table.
function makeStatusTranslator(table) {
  const whole = new Map();
  const patterns = [];
  if (table && typeof table === 'object') {
    for (const [english, translated] of Object.entries(table)) {
      if (typeof translated !== 'string' || translated === '') continue;
      if (/\{\w+\}/.test(english)) patterns.push(compileEntry(english, translated));
      else whole.set(english, translated);
    }
  }

  function lookUp(text) {
    if (whole.has(text)) return whole.get(text);
    for (const { pattern, names, translated } of patterns) {
      const match = pattern.exec(text);
      if (!match) continue;
      return translated.replace(/\{(\w+)\}/g, (placeholder, name) => {
        const index = names.indexOf(name);
        return index < 0 ? placeholder : match[index + 1];
      });
    }
    return null;
  }

  return (text) => {
    const line = lookUp(text);
    if (line !== null) return line;
    const pieces = text.split(DETAIL_SEPARATOR);
    if (pieces.length < 2) return text;
    return pieces.map((piece) => {
      const translated = lookUp(piece);
      return translated === null ? piece : translated;
    }).join(DETAIL_SEPARATOR);
  };
}
