import { Injectable } from '@angular/core';
import { HttpClient } from '@angular/common/http';

@Injectable({ providedIn: 'root' })
export class UserService {
  private static readonly BASE = '/api';
  private readonly usersUrl = '/api/users';

  constructor(private http: HttpClient) {}

  getUsers() {
    return this.http.get(UserService.BASE + '/users');
  }

  getUser(id: string) {
    return this.http.get(this.usersUrl + '/' + id);
  }
}
