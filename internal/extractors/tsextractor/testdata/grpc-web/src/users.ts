import { UserServiceClient } from '../gen/user_service.client';
import { createPromiseClient } from '@connectrpc/connect';
import { UserService } from '../gen/user_service';

const c = new UserServiceClient(transport);
c.getUser({ id });
c.GetUser({ id });
c.close();

export class Users {
  constructor(private client: UserServiceClient) {}
  all() { return this.client.listUsers({}); }
}

const p = createPromiseClient(UserService, transport);
p.listUsers({});
new UserServiceClient(t).getUser(req);
