import { Controller, Get, Post, Delete, Param, Body } from '@nestjs/common';
import { CatsService } from './cats.service';

@Controller('cats')
export class CatsController {
  constructor(private readonly cats: CatsService) {}

  @Get()
  findAll() {
    return this.cats.findAll();
  }

  @Get(':id')
  // the id is a path parameter
  findOne(@Param('id') id: string) {
    return this.cats.findOne(id);
  }

  @Post()
  @Post('bulk')
  create(@Body() body: unknown) {
    return this.cats.create(body);
  }

  @Delete(':id')
  remove(@Param('id') id: string) {
    return this.cats.remove(id);
  }

  private helper() {}
}
