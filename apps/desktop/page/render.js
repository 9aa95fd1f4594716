// Stand-in renderer: shows the view model's JSON as text until the views' renderer takes its place.

export function render(root, model) {
  root.textContent = JSON.stringify(model, null, 2);
}
