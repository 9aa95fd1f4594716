// Copy lookup: a key's text from the catalog with its {name} placeholders filled in. A key the
// catalog lacks shows as itself; a placeholder without a parameter stays as written.

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function format(catalog, key, params) {
  if (!Object.prototype.hasOwnProperty.call(catalog, key)) return key;
  return String(catalog[key]).replace(PLACEHOLDER, (whole, name) =>
    params && Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole);
}

export function translator(catalog) {
  return (key, params) => format(catalog, key, params);
}
