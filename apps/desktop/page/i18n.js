// Copy lookup: a key's text from the catalog with its {name} placeholders filled in. A key the
// catalog lacks shows as itself; a placeholder without a parameter stays as written.

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function format(catalog, key, params) {
  if (!Object.prototype.hasOwnProperty.call(catalog, key)) return key;
  return String(catalog[key]).replace(PLACEHOLDER, (whole, name) =>
    params && Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole);
}

function hasEntries(params) {
  for (const name in params) if (Object.prototype.hasOwnProperty.call(params, name)) return true;
  return false;
}

// A lookup without parameters gives the same text every time, and a drawing makes a hundred of
// them: those are kept, per catalog.
export function translator(catalog) {
  const plain = new Map();
  return (key, params) => {
    if (params && hasEntries(params)) return format(catalog, key, params);
    let text = plain.get(key);
    if (text === undefined) {
      text = format(catalog, key, params);
      plain.set(key, text);
    }
    return text;
  };
}
