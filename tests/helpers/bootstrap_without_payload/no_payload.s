# An empty resource table: the bootstrap finds no resource at all.
	.section .data.rel.ro.pel_payload,"aw",@progbits
	.balign 8
	.globl pel_embedded_resources
	.type pel_embedded_resources, @object
pel_embedded_resources:
	.section .rodata.pel_payload,"a",@progbits
	.balign 8
	.globl pel_embedded_resource_count
	.type pel_embedded_resource_count, @object
pel_embedded_resource_count:
	.quad 0
	.section .note.GNU-stack,"",@progbits
