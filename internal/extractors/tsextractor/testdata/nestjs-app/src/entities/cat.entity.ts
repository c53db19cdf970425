import { Entity, PrimaryGeneratedColumn, Column, Index } from 'typeorm';

@Entity('cats')
@Index()
export class Cat {
  @PrimaryGeneratedColumn()
  id: number;

  @Column()
  @Index()
  name: string;
}
