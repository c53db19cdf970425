terraform {
  required_version = ">= 1.5"
}

locals {
  name = "logs-${var.region}"
  tags = {
    team = "platform"
  }
}

resource "aws_s3_bucket" "logs" {
  bucket = local.name
  tags   = local.tags
}


resource "aws_s3_bucket_policy" "logs" {
  bucket = aws_s3_bucket.logs.id
  policy = data.aws_iam_policy_document.read.json
  # a brace in a comment does not count: }
  depends_on = [aws_iam_role.worker, aws_s3_bucket.logs]
}

data "aws_iam_policy_document" "read" {
  statement {
    actions = ["s3:GetObject"]
  }
}
