<?php

namespace App\Models;

class Post extends BaseModel
{
    protected $table = 'blog_posts';

    public function author()
    {
        return $this->belongsTo(User::class);
    }
}
