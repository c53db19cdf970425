<?php

use Illuminate\Database\Migrations\Migration;

class CreateArticlesTable extends Migration
{
    public function up()
    {
    }

    public function down()
    {
    }
}
