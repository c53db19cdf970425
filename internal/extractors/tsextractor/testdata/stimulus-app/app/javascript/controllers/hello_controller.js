import { Controller } from "@hotwired/stimulus";

export default class HelloController extends Controller {
  static targets = ["name", "output"];
  static values = { greeting: { type: String, default: "Hello" } };
  static classes = ["active"];

  greet() {
    this.outputTarget.textContent = `${this.greetingValue}, ${this.nameTarget.value}!`;
  }
}
