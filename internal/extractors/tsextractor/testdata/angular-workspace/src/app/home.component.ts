import { Component } from '@angular/core';
import { UserService } from './user.service';

@Component({
  selector: 'app-home',
  templateUrl: './home.component.html',
})
export class HomeComponent {
  constructor(private readonly users: UserService) {}

  load() {
    return this.users.getUsers();
  }
}
