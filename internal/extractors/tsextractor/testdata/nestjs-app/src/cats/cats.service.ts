import { Injectable } from '@nestjs/common';
import { Cat } from '../entities/cat.entity';

@Injectable()
export class CatsService {
  findAll(): Cat[] { return []; }
  findOne(id: string) { return id; }
  create(body: unknown) { return body; }
  remove(id: string) { return id; }
}
