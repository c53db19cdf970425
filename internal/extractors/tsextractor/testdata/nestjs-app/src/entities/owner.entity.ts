import { Entity, Column } from 'typeorm';

@Entity({ name: 'owners' })
export class Owner {
  @Column() name: string;
}

export class NotAnEntity {}
