import { Component } from "@angular/core";

// A component Angular finds by its decorator. Really dead: StaleBanner.
@Component({ selector: "app-card", template: "<p>card</p>" })
export class CardComponent {}

export class StaleBanner {}
