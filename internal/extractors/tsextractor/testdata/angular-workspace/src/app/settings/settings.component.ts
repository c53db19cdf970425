import { Component } from '@angular/core';

@Component({
  selector: 'app-settings',
  standalone: true,
  template: '<p>Settings</p>',
})
export class SettingsComponent {}
